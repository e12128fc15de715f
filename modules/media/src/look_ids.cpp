/*
 * Tells whether a string is one of the 60 look identifiers in a fixed table.
 */
#include "lumivane/media/look_ids.h"

#include <algorithm>
#include <array>

namespace lumivane::media {
namespace {

constexpr std::array<std::string_view, 60> kLookIds = {
    "cine",       "dorado",   "hielo",   "bn",        "pelicula", "neon",       "sueno",    "vhs",
    "dramatico",  "vivo",     "calido",  "frio",      "teal",     "sepia",      "noir",     "pastel",
    "mate",       "rosa",     "bosque",  "atardecer", "noche",    "desat",      "piel",     "luminoso",
    "porcelana",  "rubor",    "miel",    "cielo",     "verano",   "otono",      "tropical", "montana",
    "turquesa",   "arena",    "kodak",   "fuji",      "polaroid", "cine-verde", "retro70",  "super8",
    "cine-azul",  "bn-suave", "bn-alto", "plata",     "selenio",  "magenta",    "ambar",    "crepusculo",
    "neon-noche", "luna",     "fresco",  "dulce",     "cafe",     "lavanda",    "menta",    "durazno",
    "vino",       "oliva",    "algodon", "contraste",
};

}  // namespace

// A linear, exact, case-sensitive comparison: "cine" matches, but "Cine" and "cine " do not.
bool is_look_id(std::string_view id) {
  return std::find(kLookIds.begin(), kLookIds.end(), id) != kLookIds.end();
}

}  // namespace lumivane::media
