import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import type { AssetRecord, Session, SessionMetrics } from "@lumivane/shared-types";
import { errorMessage, ipc } from "../../ipc";
import { Icon, type IconName } from "../../components/Icon";
import { Notice } from "../../components/Notice";
import { askConfirm } from "../../app/windowControls";
import type { ViewId } from "../../app/navigation";
import { formatTimestamp } from "../../lib/format";
import { PreviewTile } from "../preview/PreviewTile";
import { buildFromTemplate, myTemplates, TEMPLATES, type Template } from "../editor/templates";

export interface HomeViewProps {
  active: Session | null;
  onOpen: (session: Session) => void;
  onChanged: () => void;
  onGo: (view: ViewId) => void;
  onOpenEditor: (projectId: string | null) => void;
  ensureProject: () => Promise<Session>;
  onCleared: (sessionId: string) => void;
}

interface QuickAction {
  target: "ingest" | "editor" | "smartcut" | "tools";
  title: string;
  hint: string;
  icon: IconName;
}

export const QUICK: readonly QuickAction[] = [
  { target: "ingest", title: "Importar", hint: "Fotos y videos, se separan solos", icon: "import" },
  { target: "editor", title: "Crear video", hint: "Editor con línea de tiempo", icon: "film" },
  { target: "smartcut", title: "Recorte inteligente", hint: "Deja lo importante", icon: "scissors" },
  { target: "tools", title: "Convertir y rescatar", hint: "Formatos y fotos perdidas", icon: "tools" },
];

/** "Inicio": create a project, jump to a tool, start a video from a template, or reopen a project. */
export function HomeView({
  active,
  onOpen,
  onChanged,
  onGo,
  onOpenEditor,
  ensureProject,
  onCleared,
}: HomeViewProps) {
  const [sessions, setSessions] = useState<Session[]>([]);
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const templates = [...myTemplates(), ...TEMPLATES];

  useEffect(() => {
    let live = true;
    ipc.sessionList().then(
      (list) => {
        if (live) setSessions(list.filter((s) => s.status !== "ARCHIVED"));
      },
      (cause: unknown) => {
        if (live) setError(errorMessage(cause));
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const create = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (trimmed === "") return;
    try {
      const session = await ipc.sessionCreate(trimmed);
      setName("");
      setNaming(false);
      onChanged();
      onOpen(session);
    } catch (cause) {
      setError(errorMessage(cause));
    }
  };

  const applyTemplate = async (template: Template) => {
    setError(null);
    setBusy(template.id);
    try {
      const session = await ensureProject();
      const items = await ipc.sessionReview(session.id);
      const videos = await ipc.videoList(session.id);
      const project = buildFromTemplate(template, items, videos);
      const id = await ipc.projectSave(null, session.id, project.name, JSON.stringify(project));
      onOpenEditor(id);
    } catch (cause) {
      setError(errorMessage(cause));
    } finally {
      setBusy(null);
    }
  };

  return (
    <div className="lv-stack lv-home">
      {error !== null && <Notice tone="danger">{error}</Notice>}

      <section className="lv-home__create">
        {naming ? (
          <form className="lv-row" onSubmit={(event) => void create(event)}>
            <input
              className="lv-input"
              autoFocus
              aria-label="Nombre del proyecto"
              placeholder="Nombre del proyecto, por ejemplo: Boda Ramírez"
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
            <button type="submit" className="lv-button lv-button--primary" disabled={name.trim() === ""}>
              Crear
            </button>
            <button type="button" className="lv-button" onClick={() => setNaming(false)}>
              Cancelar
            </button>
          </form>
        ) : (
          <button
            type="button"
            className="lv-button lv-button--primary lv-button--big"
            onClick={() => setNaming(true)}
          >
            <Icon name="plus" />
            <span>Crear proyecto</span>
          </button>
        )}
      </section>

      <section className="lv-home__quick">
        {QUICK.map((action) => (
          <button
            key={action.target}
            type="button"
            className="lv-home__action"
            onClick={() => (action.target === "editor" ? onOpenEditor(null) : onGo(action.target))}
          >
            <Icon name={action.icon} size={22} />
            <span className="lv-home__action-title">{action.title}</span>
            <span className="lv-home__action-hint">{action.hint}</span>
          </button>
        ))}
      </section>

      {templates.length > 0 && (
        <section>
          <h2 className="lv-panel__title">Plantillas</h2>
          <div className="lv-home__templates">
            {templates.map((template) => (
              <TemplateCard
                key={template.id}
                template={template}
                applying={busy === template.id}
                disabled={busy !== null}
                onApply={() => void applyTemplate(template)}
              />
            ))}
          </div>
        </section>
      )}

      <section>
        <h2 className="lv-panel__title">Proyectos</h2>
        {sessions.length === 0 ? (
          <p className="lv-empty">Todavía no tienes proyectos.</p>
        ) : (
          <div className="lv-home__projects">
            {sessions.map((session) => (
              <ProjectCard
                key={session.id}
                session={session}
                active={active?.id === session.id}
                onOpen={() => onOpen(session)}
                onChanged={onChanged}
                onCleared={onCleared}
              />
            ))}
          </div>
        )}
      </section>
    </div>
  );
}

function TemplateCard({
  template,
  applying,
  disabled,
  onApply,
}: {
  template: Template;
  applying: boolean;
  disabled: boolean;
  onApply: () => void;
}) {
  const tall = template.height > template.width;
  return (
    <button type="button" className="lv-home__template" disabled={disabled} onClick={onApply}>
      {template.cover !== undefined && (
        <img
          className={tall ? "lv-home__cover lv-home__cover--tall" : "lv-home__cover"}
          src={template.cover}
          alt=""
        />
      )}
      <span className="lv-home__bar">
        {template.sections.map((section, index) => (
          <span
            key={index}
            style={{ flexGrow: Math.max(4, section.seconds ?? 90), background: section.color }}
          />
        ))}
      </span>
      <span className="lv-home__action-title">{applying ? "Armando…" : template.name}</span>
      <span className="lv-home__action-hint">{template.hint}</span>
    </button>
  );
}

function ProjectCard({
  session,
  active,
  onOpen,
  onChanged,
  onCleared,
}: {
  session: Session;
  active: boolean;
  onOpen: () => void;
  onChanged: () => void;
  onCleared: (sessionId: string) => void;
}) {
  const [metrics, setMetrics] = useState<SessionMetrics | null>(null);
  const [cover, setCover] = useState<AssetRecord | null>(null);
  const [editing, setEditing] = useState(false);
  const cancelled = useRef(false);

  useEffect(() => {
    let live = true;
    ipc.sessionMetrics(session.id).then(
      (answer) => {
        if (live) setMetrics(answer);
      },
      () => {},
    );
    if (session.catalogId !== null) {
      ipc.sessionReview(session.id).then(
        (items) => {
          if (live && items.length > 0) setCover(items[0].asset);
        },
        () => {},
      );
    }
    return () => {
      live = false;
    };
  }, [session.id, session.catalogId]);

  const finishRename = (text: string) => {
    setEditing(false);
    if (cancelled.current) return;
    const trimmed = text.trim();
    if (trimmed === "" || trimmed === session.name) return;
    ipc.sessionRename(session.id, trimmed).then(onChanged, () => {});
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.currentTarget.blur();
    } else if (event.key === "Escape") {
      cancelled.current = true;
      event.currentTarget.blur();
    }
  };

  const archive = async () => {
    const yes = await askConfirm(
      `¿Archivar «${session.name}»?\n\nSe oculta de la lista. Tus fotos y videos originales nunca se borran.`,
    );
    if (!yes) return;
    try {
      await ipc.sessionSetStatus(session.id, "ARCHIVED");
      onCleared(session.id);
      onChanged();
    } catch {
      // Archiving failures are not reported on this screen; the card simply stays.
    }
  };

  return (
    <article className={active ? "lv-home__project lv-home__project--active" : "lv-home__project"}>
      <button
        type="button"
        className="lv-home__project-cover"
        aria-label={`Abrir ${session.name}`}
        onClick={onOpen}
      >
        {cover !== null ? <PreviewTile asset={cover} size="GRID" bare /> : <Icon name="picture" size={32} />}
      </button>
      <div className="lv-home__project-body">
        {editing ? (
          <input
            className="lv-input"
            aria-label="Nombre del proyecto"
            defaultValue={session.name}
            autoFocus
            onFocus={(event) => {
              cancelled.current = false;
              event.currentTarget.select();
            }}
            onKeyDown={onKey}
            onBlur={(event) => finishRename(event.currentTarget.value)}
          />
        ) : (
          <span className="lv-home__project-name" title={session.name}>
            {session.name}
          </span>
        )}
        <span className="lv-home__project-line">{`${metrics?.assets ?? 0} archivos · ${formatTimestamp(session.updatedAt)}`}</span>
      </div>
      <div className="lv-home__project-actions">
        <button
          type="button"
          className="lv-iconbtn"
          aria-label="Cambiar nombre"
          data-tip="Cambiar nombre"
          onClick={() => setEditing(true)}
        >
          <Icon name="text" />
        </button>
        <button
          type="button"
          className="lv-iconbtn"
          aria-label="Archivar el proyecto"
          data-tip="Archivar el proyecto (no borra tus archivos)"
          onClick={() => void archive()}
        >
          <Icon name="folder" />
        </button>
      </div>
    </article>
  );
}
