/*
 * Maps SessionStatus values to and from their upper-case stored names. parse_session_status is
 * lenient and turns unknown text into Draft, while session_status_exact returns nullopt for it.
 * session_status_exact derives its matches from session_status_text, so the two always agree.
 * parse_session_status spells the names out by hand.
 */
#include "lumivane/core/session_status.h"

namespace lumivane::core {

SessionStatus parse_session_status(std::string_view text) {
  if (text == "INGESTING") return SessionStatus::Ingesting;
  if (text == "ANALYSING") return SessionStatus::Analysing;
  if (text == "REVIEWING") return SessionStatus::Reviewing;
  if (text == "EXPORTED") return SessionStatus::Exported;
  if (text == "FAILED") return SessionStatus::Failed;
  if (text == "ARCHIVED") return SessionStatus::Archived;
  // Any other text ends here as Draft, including "DRAFT" itself, lower-case spellings and the
  // empty string.
  return SessionStatus::Draft;
}

std::optional<SessionStatus> session_status_exact(std::string_view text) {
  for (const SessionStatus status : {SessionStatus::Draft, SessionStatus::Ingesting, SessionStatus::Analysing,
                                     SessionStatus::Reviewing, SessionStatus::Exported, SessionStatus::Failed,
                                     SessionStatus::Archived}) {
    if (session_status_text(status) == text) return status;
  }
  return std::nullopt;
}

std::string_view session_status_text(SessionStatus status) {
  switch (status) {
    case SessionStatus::Draft:
      return "DRAFT";
    case SessionStatus::Ingesting:
      return "INGESTING";
    case SessionStatus::Analysing:
      return "ANALYSING";
    case SessionStatus::Reviewing:
      return "REVIEWING";
    case SessionStatus::Exported:
      return "EXPORTED";
    case SessionStatus::Failed:
      return "FAILED";
    case SessionStatus::Archived:
      return "ARCHIVED";
  }
  // Reached only for a value outside the listed enumerators, such as a cast integer, which then
  // reads as Draft.
  return "DRAFT";
}

}  // namespace lumivane::core
