import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type {
  AssetRecord,
  CurationReport,
  ReviewItem,
  Selection,
  Session,
  Verdict,
} from "@lumivane/shared-types";
import type { ZipExportResult } from "../../ipc/types";
import { errorMessage, ipc } from "../../ipc";
import { hostCall } from "../../ipc/transport";
import { Coverflow } from "../../components/Coverflow";
import { Empty } from "../../components/Empty";
import { Help } from "../../components/Help";
import { Icon } from "../../components/Icon";
import { Notice } from "../../components/Notice";
import { Panel } from "../../components/Panel";
import { VirtualGrid } from "../../components/VirtualGrid";
import { PreviewTile } from "../preview/PreviewTile";
import { StudioView, type StudioItem } from "../studio/StudioView";
import { bakeEdited } from "../studio/bakeEdited";
import { PhotoCard, REMOVE_HELP, type CardMode } from "./PhotoCard";
import {
  TAB_LABEL,
  TAB_TONE,
  badgesOf,
  bestList,
  curatedIndex,
  deriveLists,
  firstTab,
  stemOf,
  visibleGroups,
  zipDoneText,
  type Tab,
} from "./derive";

/** The carousel's step while it plays. */
export const CAROUSEL_MS = 5000;
/** How often the ZIP progress is asked for while the export runs. */
export const ZIP_POLL_MS = 300;
/** How often the analysis progress is asked for while photos are re-measured. */
export const DEEPEN_POLL_MS = 500;

export interface ResultsViewProps {
  session: Session;
  onChanged: () => void;
  onOpenEditor: (projectId: string | null) => void;
}

interface Count {
  done: number;
  total: number;
}

interface Loaded {
  report: CurationReport;
  review: ReviewItem[];
  videos: AssetRecord[];
}

/** Curation first, since it rewrites the recommendations the review reads; then review and videos. */
async function fetchResults(sessionId: string): Promise<Loaded> {
  const report = await ipc.sessionCurate(sessionId);
  const [review, videos] = await Promise.all([
    ipc.sessionReview(sessionId),
    // The video list comes from the clips part of the program; without it the tab is simply empty.
    ipc.videoList(sessionId).catch(() => [] as AssetRecord[]),
  ]);
  return { report, review, videos };
}

const TAB_ORDER: Tab[] = ["mejores", "bien", "repetidas", "problemas", "videos", "todas"];

/** What curation made of the project: tabs of good photos, repeats, problems, videos and everything. */
export function ResultsView({ session, onChanged, onOpenEditor }: ResultsViewProps) {
  const [items, setItems] = useState<ReviewItem[]>([]);
  const [videos, setVideos] = useState<AssetRecord[]>([]);
  const [report, setReport] = useState<CurationReport | null>(null);
  const [tab, setTab] = useState<Tab>("bien");
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [studioId, setStudioId] = useState<string | null>(null);
  const [cover, setCover] = useState(0);
  const [playing, setPlaying] = useState(true);
  const [selecting, setSelecting] = useState(false);
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [zipProgress, setZipProgress] = useState<Count | null>(null);
  const [zipResult, setZipResult] = useState<ZipExportResult | null>(null);
  const [bestRun, setBestRun] = useState<Selection | null>(null);
  const [deepening, setDeepening] = useState<Count | null>(null);
  const firstLoad = useRef(true);
  const timers = useRef(new Set<number>());

  useEffect(() => {
    const live = timers.current;
    return () => live.forEach((timer) => window.clearInterval(timer));
  }, []);

  const poll = (every: number, tick: () => void): (() => void) => {
    const timer = window.setInterval(tick, every);
    timers.current.add(timer);
    return () => {
      window.clearInterval(timer);
      timers.current.delete(timer);
    };
  };

  const apply = useCallback((loaded: Loaded) => {
    setReport(loaded.report);
    setItems(loaded.review);
    setVideos(loaded.videos);
    if (firstLoad.current) {
      firstLoad.current = false;
      setTab(firstTab(loaded.report, loaded.videos.length));
    }
    setError(null);
  }, []);

  useEffect(() => {
    let live = true;
    ipc.sessionBestGet(session.id).then(
      (selection) => {
        if (live && selection !== null) setBestRun(selection);
      },
      () => {},
    );
    fetchResults(session.id)
      .then(
        (loaded) => {
          if (live) apply(loaded);
        },
        (cause: unknown) => {
          if (live) setError(errorMessage(cause));
        },
      )
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [session.id, apply]);

  const reload = async () => {
    try {
      apply(await fetchResults(session.id));
    } catch (cause) {
      setError(errorMessage(cause));
    }
  };

  const curated = useMemo(() => curatedIndex(report), [report]);
  const lists = useMemo(() => deriveLists(items, curated), [items, curated]);
  const best = useMemo(() => bestList(bestRun, items), [bestRun, items]);
  const groups = useMemo(() => visibleGroups(report?.groups ?? [], items), [report, items]);
  const good = lists.good;
  const shown = good.length === 0 ? 0 : Math.min(cover, good.length - 1);

  // The carousel steps only where it can be seen and has somewhere to go.
  const carouselRuns = playing && tab === "bien" && studioId === null && good.length > 1;
  useEffect(() => {
    if (!carouselRuns) return;
    const timer = window.setInterval(() => {
      setCover((c) => (Math.min(c, good.length - 1) + 1) % good.length);
    }, CAROUSEL_MS);
    return () => window.clearInterval(timer);
  }, [carouselRuns, good.length]);

  const decide = async (assetId: string, verdict: Verdict) => {
    try {
      const decision = await ipc.sessionDecide(session.id, assetId, verdict);
      setItems((list) =>
        list.map((item) => (item.asset.id === assetId ? { ...item, verdict: decision.verdict } : item)),
      );
      setError(null);
    } catch (cause) {
      setError(errorMessage(cause));
    }
  };

  const toggleKeep = (item: ReviewItem) =>
    void decide(item.asset.id, item.verdict === "ACCEPTED" ? "UNDECIDED" : "ACCEPTED");

  const remove = async (assetId: string) => {
    try {
      await ipc.sessionRemoveAssets(session.id, [assetId]);
      setItems((list) => list.filter((item) => item.asset.id !== assetId));
      setVideos((list) => list.filter((asset) => asset.id !== assetId));
      setChecked((set) => {
        const next = new Set(set);
        next.delete(assetId);
        return next;
      });
      setStudioId((open) => (open === assetId ? null : open));
      onChanged();
      setReport(await ipc.sessionCurate(session.id));
      setError(null);
    } catch (cause) {
      setError(errorMessage(cause));
    }
  };

  const exportZip = async (list: readonly ReviewItem[]) => {
    if (list.length === 0) return;
    let destination: unknown;
    try {
      destination = await hostCall<unknown>("dialog.save", {
        title: "Guardar las fotos",
        defaultPath: `${stemOf(session.name)}.zip`,
        filters: [{ name: "Archivo ZIP", extensions: ["zip"] }],
      });
    } catch (cause) {
      setError(errorMessage(cause));
      return;
    }
    if (typeof destination !== "string" || destination === "") return;
    setError(null);
    setZipResult(null);
    setZipProgress({ done: 0, total: list.length });
    const stop = poll(ZIP_POLL_MS, () => {
      ipc.sessionExportZipProgress().then(
        (progress) => {
          if (progress.running) setZipProgress({ done: progress.done, total: progress.total });
        },
        () => {},
      );
    });
    try {
      const ids = list.map((item) => item.asset.id);
      const edited = await bakeEdited(ids);
      setZipResult(await ipc.sessionExportZip(session.id, ids, edited, destination));
    } catch (cause) {
      setError(errorMessage(cause));
    } finally {
      stop();
      setZipProgress(null);
    }
  };

  const deepen = async () => {
    setDeepening({ done: 0, total: lists.shallow });
    const stop = poll(DEEPEN_POLL_MS, () => {
      ipc.sessionAnalyseProgress().then(
        (progress) => {
          if (progress.total > 0) setDeepening({ done: progress.done, total: progress.total });
        },
        () => {},
      );
    });
    try {
      await ipc.sessionAnalyse(session.id);
      stop();
      await reload();
    } catch (cause) {
      setError(errorMessage(cause));
    } finally {
      stop();
      setDeepening(null);
    }
  };

  const zipRunning = zipProgress !== null;
  const decideMode = (item: ReviewItem): CardMode => ({
    kind: "decide",
    onKeep: () => toggleKeep(item),
    onRemove: () => void remove(item.asset.id),
  });
  const card = (item: ReviewItem, mode: CardMode, marked = false) => (
    <PhotoCard
      item={item}
      curated={curated.get(item.asset.id)}
      mode={mode}
      marked={marked}
      onOpen={() => setStudioId(item.asset.id)}
    />
  );
  const grid = (list: readonly ReviewItem[], mode: (item: ReviewItem) => CardMode) => (
    <VirtualGrid items={list} getKey={(item) => item.asset.id} render={(item) => card(item, mode(item))} />
  );

  const tabs = TAB_ORDER.filter((t) => t !== "mejores" || bestRun !== null);
  const countOf: Record<Tab, number> = {
    mejores: best.length,
    bien: good.length,
    repetidas: lists.repeated.length,
    problemas: lists.problems.length,
    videos: videos.length,
    todas: items.length,
  };

  const studioList = (): StudioItem[] => {
    const source =
      tab === "mejores"
        ? best.map((entry) => entry.item)
        : tab === "repetidas"
          ? lists.repeated
          : tab === "problemas"
            ? lists.problems
            : tab === "todas"
              ? items
              : good;
    if (source.length === 0) return items.map((item) => ({ asset: item.asset, verdict: item.verdict }));
    return source.map((item) => {
      const entry = curated.get(item.asset.id);
      return {
        asset: item.asset,
        verdict: item.verdict,
        note: entry?.note,
        badges: badgesOf(entry, item.verdict, false),
      };
    });
  };

  const zipStatus = (
    <>
      {zipProgress !== null && (
        <div className="lv-zip" role="status">
          <span>{`Guardando el ZIP… ${zipProgress.done} de ${zipProgress.total}`}</span>
          <div className="lv-zip__bar">
            <div
              className="lv-zip__fill"
              style={{ width: `${(100 * zipProgress.done) / Math.max(1, zipProgress.total)}%` }}
            />
          </div>
          <button type="button" className="lv-link" onClick={() => void ipc.taskCancel()}>
            Cancelar
          </button>
        </div>
      )}
      {zipResult !== null && (
        <Notice>
          {zipDoneText(zipResult.files, zipResult.bytes)}
          <button
            type="button"
            className="lv-link"
            onClick={() => void hostCall("opener.revealItem", { path: zipResult.path }).catch(() => {})}
          >
            Mostrar en la carpeta
          </button>
        </Notice>
      )}
    </>
  );

  const goodTab = (
    <>
      {good.length > 0 && (
        <Panel title="Selección automática">
          <Coverflow
            items={good}
            index={shown}
            onIndexChange={setCover}
            onActivate={(item) => setStudioId(item.asset.id)}
            getKey={(item) => item.asset.id}
            render={(item) => <PreviewTile asset={item.asset} size="LOUPE" bare />}
            label="Mejores fotos"
          />
          <div className="lv-row lv-results__carousel">
            <button
              type="button"
              className="lv-button"
              onClick={() => setCover((shown - 1 + good.length) % good.length)}
            >
              Anterior
            </button>
            <button type="button" className="lv-button" onClick={() => setPlaying((p) => !p)}>
              {playing ? "Pausar" : "Reproducir"}
            </button>
            <button type="button" className="lv-button" onClick={() => setCover((shown + 1) % good.length)}>
              Siguiente
            </button>
            <span className="lv-results__cover-name">{good[shown]?.asset.fileName}</span>
          </div>
        </Panel>
      )}
      <Panel
        title={`Está bien (${good.length})`}
        actions={
          <div className="lv-row">
            <button
              type="button"
              className="lv-button"
              disabled={good.length === 0}
              onClick={() => {
                if (selecting) {
                  setSelecting(false);
                } else {
                  setSelecting(true);
                  setChecked(new Set(good.map((item) => item.asset.id)));
                }
              }}
            >
              {selecting ? "Terminar selección" : "Seleccionar"}
            </button>
            <button
              type="button"
              className="lv-button"
              disabled={!selecting || checked.size === 0 || zipRunning}
              onClick={() => void exportZip(good.filter((item) => checked.has(item.asset.id)))}
            >
              {selecting ? `Exportar selección (${checked.size})` : "Exportar selección"}
            </button>
            <button
              type="button"
              className="lv-button lv-button--primary"
              disabled={good.length === 0 || zipRunning}
              onClick={() => void exportZip(good)}
            >
              <Icon name="export" />
              <span>Exportar todo</span>
            </button>
          </div>
        }
      >
        {zipStatus}
        {good.length === 0 ? (
          <Empty>Ninguna foto salió como buena todavía.</Empty>
        ) : (
          grid(good, (item) =>
            selecting
              ? {
                  kind: "select",
                  checked: checked.has(item.asset.id),
                  onToggle: () =>
                    setChecked((set) => {
                      const next = new Set(set);
                      if (next.has(item.asset.id)) next.delete(item.asset.id);
                      else next.add(item.asset.id);
                      return next;
                    }),
                }
              : { kind: "plain" },
          )
        )}
      </Panel>
    </>
  );

  const body = () => {
    switch (tab) {
      case "mejores":
        return (
          <Panel
            title={TAB_LABEL.mejores}
            hint={bestRun?.summary}
            actions={
              <button
                type="button"
                className="lv-button lv-button--primary"
                disabled={best.length === 0 || zipRunning}
                onClick={() => void exportZip(best.map((entry) => entry.item))}
              >
                Exportar estas
              </button>
            }
          >
            {zipStatus}
            {grid(
              best.map((entry) => entry.item),
              () => ({ kind: "plain" }),
            )}
          </Panel>
        );
      case "bien":
        return goodTab;
      case "repetidas":
        if (groups.length === 0) {
          return (
            <Panel title="Repetidas">
              <Empty>No se encontraron tomas repetidas en este proyecto.</Empty>
            </Panel>
          );
        }
        return groups.map(({ group, members }, index) => (
          <Panel
            key={group.id}
            title={`Grupo ${index + 1} · ${group.members.length} tomas del mismo momento`}
          >
            <div className="lv-grid">
              {members.map((item) => (
                <div key={item.asset.id}>{card(item, decideMode(item), item.asset.id === group.best)}</div>
              ))}
            </div>
          </Panel>
        ));
      case "problemas":
        return (
          <Panel title={`Está mal (${lists.problems.length})`}>
            {lists.problems.length === 0 ? (
              <Empty>No se encontraron problemas.</Empty>
            ) : (
              grid(lists.problems, decideMode)
            )}
          </Panel>
        );
      case "videos":
        return (
          <Panel title={`Videos (${videos.length})`}>
            {videos.length === 0 ? (
              <Empty>Este proyecto no tiene videos.</Empty>
            ) : (
              <div className="lv-grid">
                {videos.map((video) => (
                  <article key={video.id} className="lv-card lv-card--video">
                    <Icon name="video" size={32} />
                    <span className="lv-card__name" title={video.fileName}>
                      {video.fileName}
                    </span>
                    {video.metadata?.durationSeconds != null && (
                      <span className="lv-tag">{`${Math.round(video.metadata.durationSeconds)} s`}</span>
                    )}
                    <div className="lv-row lv-card__actions">
                      <button type="button" className="lv-button" onClick={() => void remove(video.id)}>
                        Eliminar
                      </button>
                      <Help text={REMOVE_HELP} />
                    </div>
                  </article>
                ))}
              </div>
            )}
          </Panel>
        );
      case "todas":
        return <Panel title={`Todas (${items.length})`}>{grid(items, decideMode)}</Panel>;
    }
  };

  return (
    <div className="lv-stack lv-results">
      {error !== null && <Notice tone="danger">{error}</Notice>}
      {!loading && lists.shallow > 0 && (
        <Notice tone="warn">
          {deepening !== null ? (
            `Revisando a fondo: ${deepening.done} de ${deepening.total} fotos (rostros, ojos, movimiento, grano)…`
          ) : (
            <>
              {`${lists.shallow} fotos se analizaron antes de la revisión a fondo: rostros, ojos cerrados, enfoque en el rostro, movimiento y grano. `}
              <button type="button" className="lv-link" onClick={() => void deepen()}>
                Revisarlas ahora, en este equipo
              </button>
            </>
          )}
        </Notice>
      )}
      {loading ? (
        <p className="lv-empty">Leyendo el proyecto…</p>
      ) : (
        <>
          <div className="lv-row lv-results__tabs" role="tablist">
            {tabs.map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={tab === t}
                className={`lv-results__tab lv-results__tab--${TAB_TONE[t]}`}
                onClick={() => setTab(t)}
              >
                {TAB_LABEL[t]} <span className="lv-results__count">{countOf[t]}</span>
              </button>
            ))}
          </div>
          {body()}
        </>
      )}
      {studioId !== null && (
        <StudioView
          items={studioList()}
          startId={studioId}
          onClose={() => setStudioId(null)}
          onDecide={(assetId, verdict) => void decide(assetId, verdict)}
          onRemove={(assetId) => void remove(assetId)}
          sessionId={session.id}
          onOpenEditor={onOpenEditor}
        />
      )}
    </div>
  );
}
