import { EDITOR_FONTS, loadFont } from "./editorFonts";

describe("editor fonts", () => {
  test("42 families are carried, 19 of them with a bold file: 61 files in all", () => {
    const ids = Object.keys(EDITOR_FONTS);
    expect(ids).toHaveLength(42);
    expect(ids.filter((id) => EDITOR_FONTS[id].bold !== null)).toHaveLength(19);
    expect(EDITOR_FONTS["press-start-2p"].bold).toBeNull();
    expect(EDITOR_FONTS.montserrat.regular).toMatch(/montserrat-latin-400-normal.*\.woff2$/);
    expect(EDITOR_FONTS.montserrat.bold).toMatch(/montserrat-latin-700-normal.*\.woff2$/);
  });

  test("loadFont registers each carried font once as 'LV <id>' and ignores fonts it does not carry", async () => {
    const created: { family: string; source: string; weight: string | undefined }[] = [];
    const added: unknown[] = [];
    class FakeFontFace {
      family: string;
      constructor(family: string, source: string, descriptors?: { weight?: string }) {
        this.family = family;
        created.push({ family, source, weight: descriptors?.weight });
      }
      load() {
        return Promise.resolve(this);
      }
    }
    vi.stubGlobal("FontFace", FakeFontFace);
    Object.defineProperty(document, "fonts", {
      value: { add: (f: unknown) => added.push(f) },
      configurable: true,
    });
    try {
      await loadFont();
      await loadFont("montserrat");
      await loadFont("bebas-neue");
      await loadFont("Arial");
      await loadFont("constructor");
      expect(created.map((c) => [c.family, c.weight])).toEqual([
        ["LV montserrat", "400"],
        ["LV montserrat", "700"],
        ["LV bebas-neue", "400"],
      ]);
      expect(created[0].source).toBe(`url(${EDITOR_FONTS.montserrat.regular})`);
      expect(added).toHaveLength(3);
    } finally {
      vi.unstubAllGlobals();
      // @ts-expect-error removing the stand-in installed above
      delete document.fonts;
    }
  });
});
