/*
 * Scores one photo from precomputed image signals into a value in [0,1], a recommendation at 0.55
 * or above, the three component measures and a list of Spanish reason strings. Sharpness, exposure
 * and contrast form a weighted base. The optional detail block (faces, eyes, noise, blur, cut-off
 * faces) only subtracts penalties and adds reasons. main_face picks one subject face, and its
 * sharpness can stand in for the frame's. When detail is absent, every face- and detail-based
 * check is skipped.
 */
#include "lumivane/core/photo_score.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumivane::core {
namespace {

// Every component and the final value pass through here, so weights and penalties can never push
// them outside [0,1].
double clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

// Among faces at least a tenth of the frame high, the largest box; the last of equal ones.
std::optional<Face> main_face(const Detail& detail) {
  std::optional<Face> best;
  for (const Face& face : detail.faces) {
    if (face.h < 0.1) continue;
    if (!best || face.w * face.h >= best->w * best->h) best = face;
  }
  return best;
}

}  // namespace

PhotoScore score_photo(const ImageSignals& signals) {
  // Null when no detail was supplied; every later use of detail is guarded by this pointer or by
  // face.
  const Detail* detail = signals.detail ? &*signals.detail : nullptr;
  const std::optional<Face> face = detail ? main_face(*detail) : std::nullopt;

  // A sharp face beats a soft frame, but a soft face can only pull the value down to half the
  // frame's sharpness. For example, face 0.2 and frame 0.8 give max(0.2, 0.4) = 0.4.
  const double subject_sharpness =
      face ? std::max(face->sharpness, 0.5 * signals.sharpness) : signals.sharpness;
  const double sc = clamp01(subject_sharpness);
  // Exposure peaks at mean luma 0.45 and falls linearly to 0 at luma 0 or 0.9. Clipped highlights
  // then cost nearly twice as much as clipped shadows. For example, luma 0.675 gives 0.5, and with
  // highlights 0.1 that becomes 0.5 - 0.15 = 0.35.
  const double exposure = clamp01(clamp01(1.0 - std::abs(signals.mean_luma - 0.45) / 0.45) -
                                  (1.5 * signals.clipped_highlights + 0.8 * signals.clipped_shadows));
  // A contrast of 0.28 or more counts as full.
  const double contrast = clamp01(signals.contrast / 0.28);

  // The focus landed behind the face: the face is soft while some other part of the frame is sharp.
  const bool focus_behind = face && face->sharpness < 0.22 && detail->peak_sharpness > face->sharpness + 0.35;
  // The whole frame moved: directional blur and nothing sharp anywhere.
  const bool moved =
      detail && detail->motion_blur > 0.5 && signals.sharpness < 0.35 && detail->peak_sharpness < 0.5;

  double penalty = 0;
  if (detail) {
    if (detail->eyes_checked > 0) {
      // Scales with the share of closed eyes, capped at 0.3 even if eyes_closed exceeds
      // eyes_checked. The eyes_checked test above avoids dividing by zero.
      penalty += 0.3 * std::min(static_cast<double>(detail->eyes_closed) / detail->eyes_checked, 1.0);
    }
    if (focus_behind) penalty += 0.15;
    if (moved) penalty += 0.1;
    penalty += 0.08 * detail->noise;
    if (detail->face_cut) penalty += 0.04;
    if (face && face->luma < 0.2) penalty += 0.06;
  }

  PhotoScore out;
  // The weights sum to 1. For example, sc 0.8, exposure 0.6 and contrast 1 give 0.48 + 0.15 + 0.15
  // = 0.78. A 0.15 focus penalty leaves 0.63, which is still recommended.
  out.value = clamp01(0.6 * sc + 0.25 * exposure + 0.15 * contrast - penalty);
  out.recommended = out.value >= 0.55;
  out.components = ScoreComponents{sc, exposure, contrast};

  auto& reasons = out.reasons;
  // Each reason check is independent, except inside an else-if chain, where only the first
  // matching cause is reported.
  if (sc < 0.25) {
    reasons.emplace_back("Borrosa: parece que se perdió el enfoque");
  } else if (sc > 0.7) {
    reasons.emplace_back("Nítida");
  }
  // At most one exposure reason is added, in priority order: highlights, shadows, overall
  // brightness, then praise.
  if (signals.clipped_highlights > 0.15) {
    reasons.emplace_back("Luces quemadas");
  } else if (signals.clipped_shadows > 0.35) {
    reasons.emplace_back("Sombras cerradas");
  } else if (signals.mean_luma > 0.82) {
    reasons.emplace_back("Muy clara en general");
  } else if (signals.mean_luma < 0.12) {
    reasons.emplace_back("Muy oscura en general");
  } else if (exposure > 0.75) {
    reasons.emplace_back("Bien expuesta");
  }
  if (contrast < 0.3) reasons.emplace_back("Plana: muy poco rango de tonos");
  if (detail) {
    if (detail->eyes_closed > 0) {
      reasons.push_back("Ojos cerrados o entrecerrados: " + std::to_string(detail->eyes_closed) + " de " +
                        std::to_string(detail->eyes_checked) + " rostros");
    } else if (detail->eyes_checked > 0) {
      reasons.emplace_back("Ojos abiertos");
    }
  }
  if (focus_behind) {
    reasons.emplace_back("El enfoque quedó en el fondo, no en el rostro");
  } else if (face && face->sharpness > 0.6) {
    reasons.emplace_back("Rostro nítido");
  }
  if (moved) reasons.emplace_back("Movida");
  if (detail && detail->noise > 0.5) reasons.emplace_back("Con mucho grano");
  if (detail && detail->face_cut) reasons.emplace_back("Un rostro queda cortado por el borde");
  if (face && face->luma < 0.2) reasons.emplace_back("Rostro a contraluz");
  if (detail && detail->color_cast > 0.85) reasons.emplace_back("Dominante de color fuerte");
  // Guarantees that reasons is never empty.
  if (reasons.empty()) reasons.emplace_back("Sin nada destacable, ni a favor ni en contra");
  return out;
}

}  // namespace lumivane::core
