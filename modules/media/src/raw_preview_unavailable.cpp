#include "lumivane/media/raw_preview.h"

namespace lumivane::media {

// Raw files are not read yet: every one answers that it carries no preview.
tl::expected<std::vector<std::uint8_t>, PreviewUnavailable> raw_preview(const std::filesystem::path&) {
  return tl::make_unexpected(PreviewUnavailable::NoEmbeddedPreview);
}

// Tells the preview cache not to remember that answer: it would outlive the reader that replaces this file.
bool raw_preview_is_placeholder() {
  return true;
}

}  // namespace lumivane::media
