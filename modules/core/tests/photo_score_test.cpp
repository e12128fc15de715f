#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivane/core/photo_score.h"

namespace lumivane::core {
namespace {

using Reasons = std::vector<std::string>;

// A well-exposed photo of full contrast with no detail flags raised; cases change what they need.
ImageSignals base_signals(double sharpness = 0.8) {
  ImageSignals s;
  s.sharpness = sharpness;
  s.mean_luma = 0.45;
  s.contrast = 0.28;
  s.perceptual_hash = "0000000000000000";
  s.detail = Detail{};
  return s;
}

Face face(double w, double h, double sharpness, double luma = 0.5, std::optional<double> eyes = {}) {
  return Face{0.3, 0.3, w, h, sharpness, luma, eyes};
}

TEST(PhotoScore, SharpWellExposedPhoto) {
  const PhotoScore score = score_photo(base_signals());
  EXPECT_NEAR(score.value, 0.88, 1e-12);
  EXPECT_EQ(score.components, (ScoreComponents{0.8, 1.0, 1.0}));
  EXPECT_TRUE(score.recommended);
  EXPECT_EQ(score.reasons, (Reasons{"Nítida", "Bien expuesta"}));
}

TEST(PhotoScore, EdgeCases) {
  struct Case {
    std::string name;
    ImageSignals signals;
    double sc;
    double value;
    Reasons reasons;
  };
  std::vector<Case> cases;

  {  // a soft frame whose main face is sharp: the face carries the sharpness, 0.7 is not above 0.7
    ImageSignals s = base_signals(0.2);
    s.detail->faces = {face(0.2, 0.3, 0.7)};
    s.detail->peak_sharpness = 0.7;
    cases.push_back({"sharp face in soft frame", s, 0.7, 0.82, {"Bien expuesta", "Rostro nítido"}});
  }
  {  // two faces of equal area: the later one is the main face (its sharpness 0.1 decides)
    ImageSignals s = base_signals(0.2);
    s.detail->faces = {face(0.2, 0.3, 0.9), face(0.3, 0.2, 0.1)};
    cases.push_back({"later of equal faces",
                     s,
                     0.1,
                     0.46,
                     {"Borrosa: parece que se perdió el enfoque", "Bien expuesta"}});
  }
  {  // a face lower than a tenth of the frame never is the main face
    ImageSignals s = base_signals(0.5);
    s.detail->faces = {face(0.2, 0.09, 0.95, 0.05)};
    cases.push_back({"small face ignored", s, 0.5, 0.7, {"Bien expuesta"}});
  }
  {  // one of three measured faces has closed eyes: 0.3 x 1/3 off
    ImageSignals s = base_signals();
    s.detail->eyes_checked = 3;
    s.detail->eyes_closed = 1;
    cases.push_back({"closed eyes",
                     s,
                     0.8,
                     0.78,
                     {"Nítida", "Bien expuesta", "Ojos cerrados o entrecerrados: 1 de 3 rostros"}});
  }
  {  // the exposure group gives one text only
    ImageSignals s = base_signals();
    s.clipped_highlights = 0.2;
    s.mean_luma = 0.9;
    cases.push_back({"burnt highlights", s, 0.8, 0.63, {"Nítida", "Luces quemadas"}});
  }
  {
    ImageSignals s = base_signals();
    s.clipped_shadows = 0.4;
    s.mean_luma = 0.1;
    cases.push_back({"closed shadows", s, 0.8, 0.63, {"Nítida", "Sombras cerradas"}});
  }
  {
    ImageSignals s = base_signals(0.5);
    s.mean_luma = 0.85;
    cases.push_back({"very bright", s, 0.5, 0.45 + 0.25 * (1 - 0.4 / 0.45), {"Muy clara en general"}});
  }
  {
    ImageSignals s = base_signals(0.5);
    s.mean_luma = 0.1;
    cases.push_back({"very dark", s, 0.5, 0.45 + 0.25 * (0.1 / 0.45), {"Muy oscura en general"}});
  }
  {  // nothing said either way
    ImageSignals s = base_signals(0.5);
    s.mean_luma = 0.2;
    s.contrast = 0.14;
    cases.push_back({"nothing remarkable",
                     s,
                     0.5,
                     0.3 + 0.25 * (0.2 / 0.45) + 0.075,
                     {"Sin nada destacable, ni a favor ni en contra"}});
  }
  {  // focus behind a dark face at the border, with grain, a colour cast and a flat, moved frame
    ImageSignals s = base_signals(0.3);
    s.contrast = 0.07;
    s.detail->faces = {face(0.3, 0.3, 0.1, 0.1, 0.05)};
    s.detail->peak_sharpness = 0.46;
    s.detail->motion_blur = 0.8;
    s.detail->noise = 1.0;
    s.detail->face_cut = true;
    s.detail->color_cast = 0.9;
    s.detail->eyes_checked = 1;
    s.detail->eyes_closed = 1;
    cases.push_back(
        {"every penalty",
         s,
         0.15,
         0.0,
         {"Borrosa: parece que se perdió el enfoque", "Bien expuesta", "Plana: muy poco rango de tonos",
          "Ojos cerrados o entrecerrados: 1 de 1 rostros", "El enfoque quedó en el fondo, no en el rostro",
          "Movida", "Con mucho grano", "Un rostro queda cortado por el borde", "Rostro a contraluz",
          "Dominante de color fuerte"}});
  }
  {  // without detail the detail rules are skipped, also for a would-be grain or cut
    ImageSignals s = base_signals(0.6);
    s.detail.reset();
    cases.push_back({"no detail", s, 0.6, 0.76, {"Bien expuesta"}});
  }
  {  // a fully measured, open-eyed face
    ImageSignals s = base_signals(0.8);
    s.detail->faces = {face(0.2, 0.2, 0.65, 0.5, 0.6)};
    s.detail->eyes_checked = 1;
    cases.push_back({"open eyes", s, 0.65, 0.79, {"Bien expuesta", "Ojos abiertos", "Rostro nítido"}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhotoScore score = score_photo(c.signals);
    EXPECT_NEAR(score.components.sharpness, c.sc, 1e-12);
    EXPECT_NEAR(score.value, c.value, 1e-12);
    EXPECT_GE(score.value, 0.0);
    EXPECT_EQ(score.recommended, score.value >= 0.55);
    EXPECT_EQ(score.reasons, c.reasons);
  }
}

TEST(PhotoScore, RecommendationFollowsTheValue) {
  // With E = C = 1 the value is 0.4 + 0.6 Sc, so 0.55 lies at Sc = 0.25.
  EXPECT_TRUE(score_photo(base_signals(0.2501)).recommended);
  EXPECT_FALSE(score_photo(base_signals(0.2499)).recommended);
}

}  // namespace
}  // namespace lumivane::core
