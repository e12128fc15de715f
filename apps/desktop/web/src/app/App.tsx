import { useCallback, useEffect, useState } from "react";
import type { AppInfo, Session } from "@lumivane/shared-types";
import { errorMessage, ipc } from "../ipc";
import { listenEvent } from "../ipc/transport";
import { Chip } from "../components/Chip";
import { Icon } from "../components/Icon";
import { Notice } from "../components/Notice";
import { Splash } from "../components/Splash";
import { TipLayer } from "../components/TipLayer";
import { WindowControls } from "../components/WindowControls";
import { AuthControl } from "../features/auth/AuthControl";
import { useAuth } from "../features/auth/useAuth";
import { takeProjectForEditor } from "../features/editor/media";
import { emptyProject, FORMATS } from "../features/editor/model";
import { HomeView } from "../features/home/HomeView";
import { IngestView } from "../features/ingest/IngestView";
import { LibraryView } from "../features/library/LibraryView";
import { SettingsView } from "../features/settings/SettingsView";
import { SmartCutView } from "../features/smartcut/SmartCutView";
import { ToolsView } from "../features/tools/ToolsView";
import { VideoView } from "../features/video/VideoView";
import bannerUrl from "./assets/lumivane-banner.svg";
import logoUrl from "./assets/lumivane-logo.svg";
import { CreateMenu } from "./CreateMenu";
import { GROUPS, type NavEntry, type ViewId } from "./navigation";
import { NeedProject } from "./NeedProject";
import { defaultProjectName } from "./projectName";
import { ACTIVE_SESSION_KEY, NAV_COLLAPSED_KEY, readStored, writeStored } from "./storage";
import { onDragRegionMouseDown } from "./windowControls";

const UNTITLED_TIMELINE = "Línea de tiempo";

function handedProjectName(json: string): string {
  const parsed: unknown = JSON.parse(json);
  const name =
    typeof parsed === "object" && parsed !== null ? (parsed as { name?: unknown }).name : undefined;
  return typeof name === "string" && name !== "" ? name : UNTITLED_TIMELINE;
}

/** The main window: frame, navigation, the open project and the start sequence. */
export function App() {
  const [splash, setSplash] = useState(true);
  const [view, setView] = useState<ViewId>("home");
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [openProject, setOpenProject] = useState<Session | null>(null);
  const [projects, setProjects] = useState<Session[]>([]);
  const [bootError, setBootError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [missingTool, setMissingTool] = useState<string | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [navMini, setNavMini] = useState(() => readStored(NAV_COLLAPSED_KEY) === "1");
  const [createOpen, setCreateOpen] = useState(false);

  const auth = useAuth(appInfo?.authConfigured ?? false);
  const identityKey = auth.status.user?.subject ?? null;
  const workspace = identityKey ?? "local";
  const ready = auth.phase !== "starting";
  // A project of another user is never handed to a screen, not even for the paint before the lists reload.
  const active = openProject !== null && (openProject.ownerId ?? null) === identityKey ? openProject : null;

  const bump = useCallback(() => setRefresh((n) => n + 1), []);

  const remember = useCallback((project: Session | null) => {
    setOpenProject(project);
    writeStored(ACTIVE_SESSION_KEY, project?.id ?? null);
  }, []);

  useEffect(() => {
    let live = true;
    ipc.environmentCheck().then(
      (env) => {
        const ffmpeg = env.items.find((item) => item.id === "ffmpeg");
        if (live && ffmpeg !== undefined && !ffmpeg.ok) setMissingTool(ffmpeg.detail);
      },
      () => {},
    );
    ipc.appInfo().then(
      (info) => {
        if (live) setAppInfo(info);
      },
      (cause: unknown) => {
        if (live) setBootError(errorMessage(cause));
      },
    );
    const stop = listenEvent("editor-closed", bump);
    return () => {
      live = false;
      stop();
    };
  }, [bump]);

  useEffect(() => {
    if (!ready) return;
    let live = true;
    ipc.sessionList().then(
      (list) => {
        if (!live) return;
        const kept = list.filter((session) => session.status !== "ARCHIVED");
        const stored = readStored(ACTIVE_SESSION_KEY);
        setProjects(kept);
        setOpenProject(
          (current) =>
            kept.find((s) => current !== null && s.id === current.id) ??
            kept.find((s) => s.id === stored) ??
            kept[0] ??
            null,
        );
      },
      (cause: unknown) => {
        if (live) setNotice(errorMessage(cause));
      },
    );
    return () => {
      live = false;
    };
  }, [ready, identityKey, refresh]);

  const ensureProject = useCallback(async (): Promise<Session> => {
    if (active !== null) return active;
    const created = await ipc.sessionCreate(defaultProjectName(new Date()));
    remember(created);
    bump();
    return created;
  }, [active, remember, bump]);

  const openEditor = useCallback(
    async (projectId: string | null) => {
      try {
        const session = await ensureProject();
        let id = projectId;
        const handed = takeProjectForEditor();
        if (handed !== null) {
          id = await ipc.projectSave(null, session.id, handedProjectName(handed), handed);
        }
        await ipc.editorOpen(session.id, id);
      } catch (cause) {
        setNotice(errorMessage(cause));
      }
    },
    [ensureProject],
  );

  const newTimeline = async (formatId: string) => {
    setCreateOpen(false);
    try {
      const session = await ensureProject();
      const shape = FORMATS.find((f) => f.id === formatId) ?? FORMATS[0];
      const project = emptyProject(UNTITLED_TIMELINE);
      project.width = shape.w;
      project.height = shape.h;
      const id = await ipc.projectSave(
        null,
        session.id,
        `${UNTITLED_TIMELINE} · ${shape.label}`,
        JSON.stringify(project),
      );
      await ipc.editorOpen(session.id, id);
    } catch (cause) {
      setNotice(errorMessage(cause));
    }
  };

  const go = (next: ViewId) => {
    setCreateOpen(false);
    setView(next);
  };

  const choose = (entry: NavEntry) => {
    if (entry.target === "editor") {
      setCreateOpen(false);
      void openEditor(null);
    } else {
      go(entry.target);
    }
  };

  const toggleNav = () => {
    const next = !navMini;
    setNavMini(next);
    writeStored(NAV_COLLAPSED_KEY, next ? "1" : "0");
  };

  const onOpenEditor = (projectId: string | null) => void openEditor(projectId);

  const screen = () => {
    switch (view) {
      case "home":
        return (
          <HomeView
            key={`home:${workspace}:${refresh}`}
            active={active}
            onOpen={(session) => {
              remember(session);
              go("ingest");
            }}
            onChanged={bump}
            onGo={go}
            onOpenEditor={onOpenEditor}
            ensureProject={ensureProject}
            onCleared={(sessionId) => {
              if (openProject?.id === sessionId) remember(null);
            }}
          />
        );
      case "ingest":
        return active === null ? (
          <NeedProject onGoHome={() => go("home")} />
        ) : (
          <IngestView key={active.id} session={active} onOpenEditor={onOpenEditor} />
        );
      case "tools":
        return <ToolsView />;
      case "smartcut":
        return <SmartCutView hasSession={active !== null} onOpenEditor={() => void openEditor(null)} />;
      case "video":
        return active === null ? (
          <NeedProject onGoHome={() => go("home")} />
        ) : (
          <VideoView key={active.id} session={active} onGoIngest={() => go("ingest")} />
        );
      case "library":
        return <LibraryView key={`library:${workspace}`} />;
      case "settings":
        return <SettingsView appInfo={appInfo} />;
    }
  };

  const navLabel = navMini ? "Mostrar la barra lateral" : "Reducir la barra lateral a iconos";

  return (
    <>
      <div className={navMini ? "lv-shell lv-shell--mini" : "lv-shell"}>
        <div className="lv-brand">
          {navMini ? (
            <img className="lv-brand__logo" src={logoUrl} alt="Lumivane" draggable={false} />
          ) : (
            <div className="lv-brand__banner">
              <img src={bannerUrl} alt="Lumivane" draggable={false} />
              <span className="lv-brand__by">by RUMAXEL</span>
            </div>
          )}
        </div>

        <header className="lv-topbar" onMouseDown={onDragRegionMouseDown}>
          <button
            type="button"
            className="lv-iconbtn"
            aria-label={navLabel}
            data-tip={navLabel}
            onClick={toggleNav}
          >
            <Icon name="panelLeft" />
          </button>
          <div className="lv-topbar__spacer" data-drag="" />
          {projects.length > 0 && (
            <label className="lv-topbar__project">
              <Icon name="folder" size={16} />
              <select
                aria-label="Proyecto abierto"
                value={active?.id ?? ""}
                onChange={(event) => {
                  const chosen = projects.find((p) => p.id === event.target.value);
                  if (chosen !== undefined) remember(chosen);
                }}
              >
                {active === null && <option value="">Elige un proyecto</option>}
                {projects.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </select>
            </label>
          )}
          {appInfo !== null && appInfo.environment !== "production" && (
            <Chip tone="accent">{`entorno: ${appInfo.environment}`}</Chip>
          )}
          <AuthControl
            auth={auth}
            configured={appInfo?.authConfigured ?? false}
            onSignedOut={() => remember(null)}
          />
          <WindowControls />
        </header>

        <nav className="lv-nav" aria-label="Principal">
          <div className="lv-create">
            <button
              type="button"
              className="lv-create__btn"
              aria-label="Crear nuevo"
              aria-expanded={createOpen}
              data-tip={navMini ? "Crear nuevo" : undefined}
              onClick={() => setCreateOpen((open) => !open)}
            >
              <Icon name="plus" />
              {!navMini && <span>Crear nuevo</span>}
            </button>
            {createOpen && <CreateMenu onTimeline={(id) => void newTimeline(id)} onGo={go} />}
          </div>
          {GROUPS.map((group, index) => (
            <div key={group.title ?? index} className="lv-nav__section">
              {group.title !== null && !navMini && <div className="lv-nav__group">{group.title}</div>}
              {group.entries.map((entry) => (
                <button
                  key={entry.label}
                  type="button"
                  className="lv-nav__item"
                  aria-label={entry.label}
                  aria-current={entry.target === view ? "page" : undefined}
                  data-tip={navMini ? entry.label : undefined}
                  onClick={() => choose(entry)}
                >
                  <Icon name={entry.icon} />
                  {!navMini && <span>{entry.label}</span>}
                </button>
              ))}
            </div>
          ))}
        </nav>

        <main className="lv-main">
          {bootError !== null && (
            <Notice tone="danger">{`Lumivane no pudo iniciar su motor local: ${bootError}`}</Notice>
          )}
          {missingTool !== null && view !== "settings" && (
            <Notice tone="warn">
              <span>{`A este equipo le falta FFmpeg para el video: ${missingTool}`}</span>
              <button type="button" className="lv-link" onClick={() => go("settings")}>
                Resolverlo
              </button>
              <button type="button" className="lv-link" onClick={() => setMissingTool(null)}>
                Cerrar
              </button>
            </Notice>
          )}
          {notice !== null && (
            <Notice tone="danger">
              <span>{notice}</span>
              <button type="button" className="lv-link" onClick={() => setNotice(null)}>
                Cerrar
              </button>
            </Notice>
          )}
          {ready ? screen() : <p className="lv-empty">Abriendo Lumivane…</p>}
        </main>
      </div>
      {splash && <Splash onDone={() => setSplash(false)} />}
      <TipLayer />
    </>
  );
}
