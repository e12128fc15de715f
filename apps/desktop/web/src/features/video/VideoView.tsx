import { useCallback, useEffect, useRef, useState } from "react";
import type { FormEvent, ReactElement } from "react";
import type {
  AssetRecord,
  MediaMetadata,
  Session,
  VideoExportReport,
  VideoFrame,
  VideoLook,
  VideoMark,
} from "@lumivane/shared-types";
import { Chip } from "../../components/Chip";
import { Empty } from "../../components/Empty";
import { Metric } from "../../components/Metric";
import { Notice } from "../../components/Notice";
import { Panel } from "../../components/Panel";
import { ipc } from "../../ipc";
import { mediaUrl } from "../../ipc/transport";
import { formatDuration } from "../../lib/format";
import { pickFolder } from "../../lib/pickFolder";
import {
  CUSTOM_LOOK,
  LOOKS,
  NEUTRAL_LOOK,
  STEPS,
  clock,
  cssFilter,
  describeError,
  exportLabel,
  lookEditText,
  parseSavedLook,
  presetLook,
} from "./looks";

export interface VideoViewProps {
  session: Session;
  onGoIngest?: () => void;
}

export type PlayerMode = "player" | "frames";
type FrameState = "idle" | "loading" | "error";

/** Wait after the last position change before a frame is asked for. */
export const FRAME_WAIT_MS = 160;
/** Wait after the last look change before the look is stored. */
export const LOOK_SAVE_WAIT_MS = 600;

const PLAYBACK_FAILED = "No se pudo preparar la reproducción; usa la vista por fotogramas.";
const FORMAT_NOT_PLAYABLE =
  "Este formato no se puede reproducir dentro de Lumivane. Puedes recorrerlo por fotogramas y exportar igual.";

function LookSlider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  format?: (value: number) => string;
  onChange: (value: number) => void;
}): ReactElement {
  const shown = props.format ? props.format(props.value) : String(props.value);
  return (
    <label className="lv-clips__slider">
      <span>{props.label}</span>
      <input
        type="range"
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        onChange={(e) => props.onChange(Number(e.currentTarget.value))}
      />
      <span className="lv-numeric">{shown}</span>
    </label>
  );
}

const twoDecimals = (value: number) => value.toFixed(2);

type NumericLookKey = Exclude<keyof VideoLook, "grayscale">;

const SLIDERS: readonly {
  key: NumericLookKey;
  label: string;
  min: number;
  max: number;
  step: number;
  format: (value: number) => string;
}[] = [
  { key: "brightness", label: "Brillo", min: -1, max: 1, step: 0.02, format: twoDecimals },
  { key: "contrast", label: "Contraste", min: 0, max: 2, step: 0.02, format: twoDecimals },
  { key: "saturation", label: "Saturación", min: 0, max: 3, step: 0.02, format: twoDecimals },
  { key: "warmth", label: "Calidez (frío ↔ cálido)", min: -1, max: 1, step: 0.02, format: twoDecimals },
  { key: "sharpen", label: "Nitidez", min: 0, max: 1, step: 0.02, format: twoDecimals },
  { key: "vignette", label: "Viñeta", min: 0, max: 1, step: 0.02, format: twoDecimals },
  { key: "speed", label: "Velocidad", min: 0.5, max: 2, step: 0.05, format: (v) => `${v.toFixed(2)}×` },
];

export function VideoView({ session, onGoIngest }: VideoViewProps): ReactElement {
  const [videos, setVideos] = useState<AssetRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [selected, setSelected] = useState<AssetRecord | null>(null);
  const [probe, setProbe] = useState<MediaMetadata | null>(null);
  const [mode, setMode] = useState<PlayerMode>("player");
  const [mediaSrc, setMediaSrc] = useState<string | null>(null);
  const [frame, setFrame] = useState<VideoFrame | null>(null);
  const [frameState, setFrameState] = useState<FrameState>("idle");
  const [position, setPosition] = useState(0);
  const [rangeStart, setRangeStart] = useState<number | null>(null);
  const [marks, setMarks] = useState<VideoMark[]>([]);
  const [destination, setDestination] = useState("");
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<VideoExportReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [playerNote, setPlayerNote] = useState<string | null>(null);
  const [look, setLook] = useState<VideoLook>(NEUTRAL_LOOK);
  const [lookId, setLookId] = useState("natural");

  const alive = useRef(true);
  const opened = useRef<string | null>(null);
  const player = useRef<HTMLVideoElement | null>(null);
  const frameTicket = useRef(0);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    alive.current = true;
    ipc
      .videoList(session.id)
      .then((list) => {
        if (alive.current) setVideos(list);
      })
      .catch((cause: unknown) => {
        if (alive.current) setError(describeError(cause));
      })
      .finally(() => {
        if (alive.current) setLoading(false);
      });
    return () => {
      alive.current = false;
      if (saveTimer.current !== null) clearTimeout(saveTimer.current);
    };
  }, [session.id]);

  const durationMs = probe?.durationSeconds ? Math.round(probe.durationSeconds * 1000) : 0;
  const lastPosition = Math.max(0, durationMs - 1);

  const openVideo = useCallback((asset: AssetRecord) => {
    opened.current = asset.id;
    const current = () => alive.current && opened.current === asset.id;
    setSelected(asset);
    setProbe(null);
    setFrame(null);
    setFrameState("idle");
    setReport(null);
    setError(null);
    setPlayerNote(null);
    setMediaSrc(null);
    setPosition(0);
    setRangeStart(null);
    setMode("player");
    setLook(NEUTRAL_LOOK);
    setLookId("natural");
    setMarks([]);

    ipc
      .editGet(asset.id)
      .then((text) => {
        const saved = parseSavedLook(text);
        if (saved && current()) {
          setLook(saved.look);
          setLookId(saved.lookId);
        }
      })
      .catch(() => {});

    void (async () => {
      try {
        const [metadata, list] = await Promise.all([ipc.videoProbe(asset.id), ipc.videoMarks(asset.id)]);
        if (!current()) return;
        setProbe(metadata);
        setMarks(list);
      } catch (cause) {
        if (!current()) return;
        setError(describeError(cause));
        setMode("frames");
        return;
      }
      try {
        const path = await ipc.videoPlaybackPath(asset.id);
        if (!current()) return;
        setMediaSrc(mediaUrl(path));
      } catch {
        if (!current()) return;
        setMode("frames");
        setPlayerNote(PLAYBACK_FAILED);
      }
    })();
  }, []);

  // Frames mode: one request once the position has settled; only the latest answer is shown.
  useEffect(() => {
    if (mode !== "frames" || selected === null || probe === null) return;
    const timer = setTimeout(() => {
      const ticket = ++frameTicket.current;
      setFrameState("loading");
      ipc
        .videoFrame(selected.id, position)
        .then((answer) => {
          if (!alive.current || ticket !== frameTicket.current) return;
          setFrame(answer);
          setFrameState("idle");
        })
        .catch((cause: unknown) => {
          if (!alive.current || ticket !== frameTicket.current) return;
          setFrameState("error");
          setError(describeError(cause));
        });
    }, FRAME_WAIT_MS);
    return () => clearTimeout(timer);
  }, [mode, selected, probe, position]);

  const seek = (ms: number) => {
    const next = Math.min(Math.max(0, Math.round(ms)), lastPosition);
    setPosition(next);
    if (player.current) player.current.currentTime = next / 1000;
  };

  const changeLook = (next: VideoLook, id: string) => {
    setLook(next);
    setLookId(id);
    if (player.current) player.current.playbackRate = next.speed;
    if (selected === null) return;
    const assetId = selected.id;
    if (saveTimer.current !== null) clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => {
      saveTimer.current = null;
      ipc.editSave(assetId, lookEditText(next, id)).catch(() => {});
    }, LOOK_SAVE_WAIT_MS);
  };
  const setField = <K extends keyof VideoLook>(key: K, value: VideoLook[K]) =>
    changeLook({ ...look, [key]: value }, CUSTOM_LOOK);

  const addMark = async (kind: "FRAME" | "RANGE", startMs: number, endMs: number | null) => {
    if (selected === null) return;
    try {
      const mark = await ipc.videoMarkAdd(selected.id, kind, startMs, endMs, "");
      if (!alive.current) return;
      setMarks((list) => [...list, mark].sort((a, b) => a.startMs - b.startMs));
      if (kind === "RANGE") setRangeStart(null);
    } catch (cause) {
      if (alive.current) setError(describeError(cause));
    }
  };

  const removeMark = async (mark: VideoMark) => {
    try {
      await ipc.videoMarkRemove(mark.assetId, mark.id);
      if (alive.current) setMarks((list) => list.filter((m) => m.id !== mark.id));
    } catch (cause) {
      if (alive.current) setError(describeError(cause));
    }
  };

  const browse = async () => {
    try {
      const folder = await pickFolder("Elige dónde guardar la exportación de video");
      if (folder !== null && alive.current) setDestination(folder);
    } catch (cause) {
      if (alive.current) setError(describeError(cause));
    }
  };

  const submitExport = async (event: FormEvent) => {
    event.preventDefault();
    if (selected === null || busy || destination.trim() === "" || marks.length === 0) return;
    setBusy(true);
    setReport(null);
    try {
      const answer = await ipc.videoExport(selected.id, destination.trim(), look);
      if (!alive.current) return;
      setReport(answer);
      setError(null);
    } catch (cause) {
      if (alive.current) setError(describeError(cause));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  if (loading) return <Notice>Buscando videos en este proyecto…</Notice>;

  if (videos.length === 0) {
    return (
      <div className="lv-stack">
        {error !== null && <Notice tone="danger">{error}</Notice>}
        <Panel
          title="Este proyecto no tiene videos"
          hint="Aquí podrás ver tus clips, marcar los mejores momentos y exportarlos."
        >
          <Empty>
            Importa una carpeta que contenga videos (MP4, MOV, MKV, AVI o WebM) y aparecerán en esta pantalla.
          </Empty>
          {onGoIngest && (
            <button type="button" className="lv-button lv-button--primary" onClick={onGoIngest}>
              Ir a Importar
            </button>
          )}
        </Panel>
      </div>
    );
  }

  const filter = cssFilter(look);
  const playing = mode === "player" && mediaSrc !== null;

  return (
    <div className="lv-stack lv-clips">
      {error !== null && <Notice tone="danger">{error}</Notice>}
      <Panel title="Tus videos" hint="Elige un clip para verlo, marcar momentos y exportarlos.">
        <div className="lv-row lv-clips__videos">
          {videos.map((video) => (
            <button
              key={video.id}
              type="button"
              className="lv-button"
              aria-pressed={selected?.id === video.id}
              onClick={() => openVideo(video)}
            >
              {video.fileName}
            </button>
          ))}
        </div>
      </Panel>

      {selected !== null && probe === null && error === null && (
        <Notice>{`Leyendo ${selected.fileName}…`}</Notice>
      )}

      {selected !== null && probe !== null && (
        <>
          <div className="lv-metrics">
            <Metric label="Duración" value={formatDuration(probe.durationSeconds)} />
            <Metric
              label="Resolución"
              value={
                probe.video && probe.video.width > 0 ? `${probe.video.width} × ${probe.video.height}` : "—"
              }
            />
            <Metric label="Códec" value={probe.video?.codec ?? "—"} />
            <Metric
              label="Cuadros por segundo"
              value={probe.video?.frameRate != null ? probe.video.frameRate.toFixed(2) : "—"}
            />
            <Metric label="Pistas de audio" value={String(probe.audioStreamCount)} />
          </div>

          <Panel
            title="Reproducir y elegir momentos"
            hint={
              playing
                ? "Reproduce el video y usa los botones de marcas para guardar el instante actual."
                : "Vista por fotogramas: cada posición es un fotograma real extraído del archivo."
            }
            actions={
              <>
                <button
                  type="button"
                  className="lv-button"
                  aria-pressed={mode === "player"}
                  disabled={mediaSrc === null}
                  onClick={() => setMode("player")}
                >
                  Reproductor
                </button>
                <button
                  type="button"
                  className="lv-button"
                  aria-pressed={mode === "frames"}
                  onClick={() => setMode("frames")}
                >
                  Fotogramas
                </button>
                <Chip tone="accent">{clock(position)}</Chip>
              </>
            }
          >
            {playerNote !== null && <Notice tone="warn">{playerNote}</Notice>}
            <div className="lv-stage lv-clips__stage">
              {playing ? (
                <video
                  ref={player}
                  src={mediaSrc ?? undefined}
                  controls
                  preload="metadata"
                  style={{ maxHeight: 420, maxWidth: "100%", filter }}
                  onLoadedMetadata={(e) => {
                    e.currentTarget.playbackRate = look.speed;
                  }}
                  onTimeUpdate={(e) => setPosition(Math.round(e.currentTarget.currentTime * 1000))}
                  onError={() => {
                    setMode("frames");
                    setPlayerNote(FORMAT_NOT_PLAYABLE);
                  }}
                />
              ) : frameState === "error" ? (
                <p>No se pudo leer esta posición.</p>
              ) : frame !== null ? (
                <img
                  src={frame.dataUrl}
                  alt={`Fotograma de ${selected.fileName} en ${clock(frame.positionMs)}`}
                  style={{ maxHeight: 420, maxWidth: "100%", filter }}
                />
              ) : (
                <p>Extrayendo fotograma…</p>
              )}
            </div>
            {!playing && (
              <label className="lv-clips__position">
                <span className="lv-sr-only">Posición en el video</span>
                <input
                  type="range"
                  aria-label="Posición en el video"
                  min={0}
                  max={lastPosition}
                  step={100}
                  value={position}
                  disabled={durationMs === 0}
                  onChange={(e) => seek(Number(e.currentTarget.value))}
                />
              </label>
            )}
            <div className="lv-row">
              {STEPS.map((step) => (
                <button
                  key={step.label}
                  type="button"
                  className="lv-button"
                  onClick={() => seek(position + step.ms)}
                >
                  {step.label}
                </button>
              ))}
              {frameState === "loading" && <Chip>Extrayendo…</Chip>}
            </div>
          </Panel>

          <Panel
            title="Look y filtros del video"
            hint="Se ven en vivo en el reproductor y se aplican a los clips que exportes (FFmpeg). Los momentos exportados como foto no cambian."
          >
            <div className="lv-row lv-clips__presets">
              {LOOKS.map((preset) => (
                <button
                  key={preset.id}
                  type="button"
                  className="lv-button"
                  aria-pressed={lookId === preset.id}
                  onClick={() => changeLook(presetLook(preset.id), preset.id)}
                >
                  {preset.name}
                </button>
              ))}
            </div>
            <div className="lv-clips__sliders">
              {SLIDERS.map((slider) => (
                <LookSlider
                  key={slider.key}
                  label={slider.label}
                  value={look[slider.key]}
                  min={slider.min}
                  max={slider.max}
                  step={slider.step}
                  format={slider.format}
                  onChange={(v) => setField(slider.key, v)}
                />
              ))}
              <label className="lv-row">
                <input
                  type="checkbox"
                  checked={look.grayscale}
                  onChange={(e) => setField("grayscale", e.currentTarget.checked)}
                />
                <span>Blanco y negro</span>
              </label>
            </div>
            <div className="lv-row">
              <button type="button" className="lv-button" onClick={() => changeLook(NEUTRAL_LOOK, "natural")}>
                Restablecer look
              </button>
              <span className="lv-panel__hint">La viñeta y la nitidez se ven al exportar.</span>
            </div>
          </Panel>

          <Panel
            title="Marcas"
            hint="Se guardan con el proyecto. Un momento se exporta como foto JPEG y un tramo como clip MP4."
          >
            <div className="lv-row">
              <button
                type="button"
                className="lv-button"
                onClick={() => void addMark("FRAME", position, null)}
              >
                Marcar este momento
              </button>
              <button type="button" className="lv-button" onClick={() => setRangeStart(position)}>
                {rangeStart === null ? "Inicio del tramo" : `Inicio del tramo (${clock(rangeStart)})`}
              </button>
              <button
                type="button"
                className="lv-button lv-button--primary"
                disabled={rangeStart === null || position <= rangeStart}
                onClick={() => rangeStart !== null && void addMark("RANGE", rangeStart, position)}
              >
                Fin del tramo y guardar
              </button>
            </div>
            {marks.length === 0 ? (
              <Empty>Aún no hay marcas. Ve al momento que te interesa y márcalo.</Empty>
            ) : (
              <ul className="lv-clips__marks">
                {marks.map((mark) => (
                  <li key={mark.id} className="lv-row">
                    {mark.kind === "RANGE" ? <Chip tone="accent">Tramo</Chip> : <Chip>Momento</Chip>}
                    <span className="lv-numeric">
                      {mark.endMs !== null
                        ? `${clock(mark.startMs)} → ${clock(mark.endMs)}`
                        : clock(mark.startMs)}
                    </span>
                    <button type="button" className="lv-button" onClick={() => seek(mark.startMs)}>
                      Ir
                    </button>
                    <button type="button" className="lv-button" onClick={() => void removeMark(mark)}>
                      Quitar
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </Panel>

          <Panel
            title="Exportar"
            hint="Escribe archivos nuevos y un plan en JSON dentro de la carpeta que elijas. El video original nunca se modifica."
          >
            <form className="lv-row" onSubmit={(e) => void submitExport(e)}>
              <label className="lv-clips__destination">
                <span className="lv-sr-only">Carpeta de destino</span>
                <input
                  className="lv-input"
                  type="text"
                  value={destination}
                  placeholder="Elige una carpeta con «Examinar…», por ejemplo ~/Entregas/Clips"
                  disabled={busy}
                  onChange={(e) => setDestination(e.currentTarget.value)}
                />
              </label>
              <button type="button" className="lv-button" onClick={() => void browse()}>
                Examinar…
              </button>
              <button
                type="submit"
                className="lv-button lv-button--primary"
                disabled={busy || destination.trim() === "" || marks.length === 0}
              >
                {exportLabel(marks.length, busy)}
              </button>
            </form>
            {report !== null && (
              <>
                <Notice tone={report.failed === 0 ? "neutral" : "warn"}>
                  {`${report.succeeded} archivo(s) escritos, ${report.failed} con error${
                    report.planFile !== null ? ` — plan: ${report.planFile}` : ""
                  }.`}
                </Notice>
                <ul className="lv-clips__items">
                  {report.items.map((item) => (
                    <li key={item.markId} className="lv-row">
                      {item.ok ? <Chip tone="ok">Listo</Chip> : <Chip tone="danger">Con error</Chip>}
                      <span className="lv-mono">{item.fileName}</span>
                      {item.ok && item.verifiedDurationMs !== null && (
                        <span className="lv-panel__hint">{`duración verificada: ${clock(item.verifiedDurationMs)}`}</span>
                      )}
                      {item.error !== null && <span className="lv-panel__hint">{item.error}</span>}
                    </li>
                  ))}
                </ul>
              </>
            )}
          </Panel>
        </>
      )}
    </div>
  );
}
