// The text fonts that the page carries for the editor's titles, latin subset, regular and where available
// bold. The interface never uses them: the editor registers them at run time as "LV <id>".

import abril_fatface_400 from "@fontsource/abril-fatface/files/abril-fatface-latin-400-normal.woff2?url";
import alex_brush_400 from "@fontsource/alex-brush/files/alex-brush-latin-400-normal.woff2?url";
import allura_400 from "@fontsource/allura/files/allura-latin-400-normal.woff2?url";
import anton_400 from "@fontsource/anton/files/anton-latin-400-normal.woff2?url";
import archivo_black_400 from "@fontsource/archivo-black/files/archivo-black-latin-400-normal.woff2?url";
import bangers_400 from "@fontsource/bangers/files/bangers-latin-400-normal.woff2?url";
import bebas_neue_400 from "@fontsource/bebas-neue/files/bebas-neue-latin-400-normal.woff2?url";
import bodoni_moda_400 from "@fontsource/bodoni-moda/files/bodoni-moda-latin-400-normal.woff2?url";
import bodoni_moda_700 from "@fontsource/bodoni-moda/files/bodoni-moda-latin-700-normal.woff2?url";
import bungee_400 from "@fontsource/bungee/files/bungee-latin-400-normal.woff2?url";
import caveat_400 from "@fontsource/caveat/files/caveat-latin-400-normal.woff2?url";
import caveat_700 from "@fontsource/caveat/files/caveat-latin-700-normal.woff2?url";
import cinzel_400 from "@fontsource/cinzel/files/cinzel-latin-400-normal.woff2?url";
import cinzel_700 from "@fontsource/cinzel/files/cinzel-latin-700-normal.woff2?url";
import cormorant_garamond_400 from "@fontsource/cormorant-garamond/files/cormorant-garamond-latin-400-normal.woff2?url";
import cormorant_garamond_700 from "@fontsource/cormorant-garamond/files/cormorant-garamond-latin-700-normal.woff2?url";
import dancing_script_400 from "@fontsource/dancing-script/files/dancing-script-latin-400-normal.woff2?url";
import dancing_script_700 from "@fontsource/dancing-script/files/dancing-script-latin-700-normal.woff2?url";
import dm_serif_display_400 from "@fontsource/dm-serif-display/files/dm-serif-display-latin-400-normal.woff2?url";
import fredoka_400 from "@fontsource/fredoka/files/fredoka-latin-400-normal.woff2?url";
import fredoka_700 from "@fontsource/fredoka/files/fredoka-latin-700-normal.woff2?url";
import great_vibes_400 from "@fontsource/great-vibes/files/great-vibes-latin-400-normal.woff2?url";
import inter_400 from "@fontsource/inter/files/inter-latin-400-normal.woff2?url";
import inter_700 from "@fontsource/inter/files/inter-latin-700-normal.woff2?url";
import kaushan_script_400 from "@fontsource/kaushan-script/files/kaushan-script-latin-400-normal.woff2?url";
import lato_400 from "@fontsource/lato/files/lato-latin-400-normal.woff2?url";
import lato_700 from "@fontsource/lato/files/lato-latin-700-normal.woff2?url";
import league_spartan_400 from "@fontsource/league-spartan/files/league-spartan-latin-400-normal.woff2?url";
import league_spartan_700 from "@fontsource/league-spartan/files/league-spartan-latin-700-normal.woff2?url";
import lobster_400 from "@fontsource/lobster/files/lobster-latin-400-normal.woff2?url";
import lora_400 from "@fontsource/lora/files/lora-latin-400-normal.woff2?url";
import lora_700 from "@fontsource/lora/files/lora-latin-700-normal.woff2?url";
import luckiest_guy_400 from "@fontsource/luckiest-guy/files/luckiest-guy-latin-400-normal.woff2?url";
import merriweather_400 from "@fontsource/merriweather/files/merriweather-latin-400-normal.woff2?url";
import merriweather_700 from "@fontsource/merriweather/files/merriweather-latin-700-normal.woff2?url";
import monoton_400 from "@fontsource/monoton/files/monoton-latin-400-normal.woff2?url";
import montserrat_400 from "@fontsource/montserrat/files/montserrat-latin-400-normal.woff2?url";
import montserrat_700 from "@fontsource/montserrat/files/montserrat-latin-700-normal.woff2?url";
import nunito_400 from "@fontsource/nunito/files/nunito-latin-400-normal.woff2?url";
import nunito_700 from "@fontsource/nunito/files/nunito-latin-700-normal.woff2?url";
import oswald_400 from "@fontsource/oswald/files/oswald-latin-400-normal.woff2?url";
import oswald_700 from "@fontsource/oswald/files/oswald-latin-700-normal.woff2?url";
import pacifico_400 from "@fontsource/pacifico/files/pacifico-latin-400-normal.woff2?url";
import parisienne_400 from "@fontsource/parisienne/files/parisienne-latin-400-normal.woff2?url";
import permanent_marker_400 from "@fontsource/permanent-marker/files/permanent-marker-latin-400-normal.woff2?url";
import pinyon_script_400 from "@fontsource/pinyon-script/files/pinyon-script-latin-400-normal.woff2?url";
import playfair_display_400 from "@fontsource/playfair-display/files/playfair-display-latin-400-normal.woff2?url";
import playfair_display_700 from "@fontsource/playfair-display/files/playfair-display-latin-700-normal.woff2?url";
import poppins_400 from "@fontsource/poppins/files/poppins-latin-400-normal.woff2?url";
import poppins_700 from "@fontsource/poppins/files/poppins-latin-700-normal.woff2?url";
import press_start_2p_400 from "@fontsource/press-start-2p/files/press-start-2p-latin-400-normal.woff2?url";
import raleway_400 from "@fontsource/raleway/files/raleway-latin-400-normal.woff2?url";
import raleway_700 from "@fontsource/raleway/files/raleway-latin-700-normal.woff2?url";
import righteous_400 from "@fontsource/righteous/files/righteous-latin-400-normal.woff2?url";
import roboto_400 from "@fontsource/roboto/files/roboto-latin-400-normal.woff2?url";
import roboto_700 from "@fontsource/roboto/files/roboto-latin-700-normal.woff2?url";
import sacramento_400 from "@fontsource/sacramento/files/sacramento-latin-400-normal.woff2?url";
import satisfy_400 from "@fontsource/satisfy/files/satisfy-latin-400-normal.woff2?url";
import shadows_into_light_400 from "@fontsource/shadows-into-light/files/shadows-into-light-latin-400-normal.woff2?url";
import tangerine_400 from "@fontsource/tangerine/files/tangerine-latin-400-normal.woff2?url";
import tangerine_700 from "@fontsource/tangerine/files/tangerine-latin-700-normal.woff2?url";

export interface EditorFontFiles {
  regular: string;
  bold: string | null;
}

/** Font id -> the addresses of its files in the built page. */
export const EDITOR_FONTS: Readonly<Record<string, EditorFontFiles>> = {
  "abril-fatface": { regular: abril_fatface_400, bold: null },
  "alex-brush": { regular: alex_brush_400, bold: null },
  allura: { regular: allura_400, bold: null },
  anton: { regular: anton_400, bold: null },
  "archivo-black": { regular: archivo_black_400, bold: null },
  bangers: { regular: bangers_400, bold: null },
  "bebas-neue": { regular: bebas_neue_400, bold: null },
  "bodoni-moda": { regular: bodoni_moda_400, bold: bodoni_moda_700 },
  bungee: { regular: bungee_400, bold: null },
  caveat: { regular: caveat_400, bold: caveat_700 },
  cinzel: { regular: cinzel_400, bold: cinzel_700 },
  "cormorant-garamond": { regular: cormorant_garamond_400, bold: cormorant_garamond_700 },
  "dancing-script": { regular: dancing_script_400, bold: dancing_script_700 },
  "dm-serif-display": { regular: dm_serif_display_400, bold: null },
  fredoka: { regular: fredoka_400, bold: fredoka_700 },
  "great-vibes": { regular: great_vibes_400, bold: null },
  inter: { regular: inter_400, bold: inter_700 },
  "kaushan-script": { regular: kaushan_script_400, bold: null },
  lato: { regular: lato_400, bold: lato_700 },
  "league-spartan": { regular: league_spartan_400, bold: league_spartan_700 },
  lobster: { regular: lobster_400, bold: null },
  lora: { regular: lora_400, bold: lora_700 },
  "luckiest-guy": { regular: luckiest_guy_400, bold: null },
  merriweather: { regular: merriweather_400, bold: merriweather_700 },
  monoton: { regular: monoton_400, bold: null },
  montserrat: { regular: montserrat_400, bold: montserrat_700 },
  nunito: { regular: nunito_400, bold: nunito_700 },
  oswald: { regular: oswald_400, bold: oswald_700 },
  pacifico: { regular: pacifico_400, bold: null },
  parisienne: { regular: parisienne_400, bold: null },
  "permanent-marker": { regular: permanent_marker_400, bold: null },
  "pinyon-script": { regular: pinyon_script_400, bold: null },
  "playfair-display": { regular: playfair_display_400, bold: playfair_display_700 },
  poppins: { regular: poppins_400, bold: poppins_700 },
  "press-start-2p": { regular: press_start_2p_400, bold: null },
  raleway: { regular: raleway_400, bold: raleway_700 },
  righteous: { regular: righteous_400, bold: null },
  roboto: { regular: roboto_400, bold: roboto_700 },
  sacramento: { regular: sacramento_400, bold: null },
  satisfy: { regular: satisfy_400, bold: null },
  "shadows-into-light": { regular: shadows_into_light_400, bold: null },
  tangerine: { regular: tangerine_400, bold: tangerine_700 },
};
export const DEFAULT_FONT = "montserrat";

const registered = new Map<string, Promise<void>>();

/**
 * Makes a carried font ready to draw under the family "LV <id>" (regular and, where it exists, bold), once per
 * id. A system font or a name that older projects used is not carried and needs nothing.
 */
export function loadFont(id: string = DEFAULT_FONT): Promise<void> {
  if (!Object.hasOwn(EDITOR_FONTS, id) || typeof FontFace !== "function") return Promise.resolve();
  const pending = registered.get(id);
  if (pending !== undefined) return pending;
  const files = EDITOR_FONTS[id];
  const family = `LV ${id}`;
  const faces = [new FontFace(family, `url(${files.regular})`, { weight: "400" })];
  if (files.bold !== null) faces.push(new FontFace(family, `url(${files.bold})`, { weight: "700" }));
  const done = Promise.all(
    faces.map((face) =>
      face.load().then((loaded) => {
        document.fonts.add(loaded);
      }),
    ),
  ).then(
    () => undefined,
    (cause: unknown) => {
      console.warn(`font ${id} could not be loaded:`, cause);
    },
  );
  registered.set(id, done);
  return done;
}
