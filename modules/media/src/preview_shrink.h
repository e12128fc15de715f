#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lumivane/media/preview_records.h"
#include "lumivane/media/resample.h"

namespace lumivane::media {

// Shrinks one stream of source rows to the boxes of one or two preview sizes at once. Each size gets exactly
// the bytes it would get alone, so one decode can serve both.
class PreviewShrinker {
 public:
  explicit PreviewShrinker(std::span<const PreviewSize> sizes);

  void begin(const DecodedImage& header);
  void push_row(const std::uint8_t* row);
  // The 8-bit RGB picture of `size` (one of the sizes given) after the last row.
  DecodedImage take(PreviewSize size);

 private:
  struct Target {
    PreviewSize size;
    std::optional<TriangleResampler> resampler;  // none when the picture already fits
    DecodedImage kept;                           // the rows as they are, when it fits
  };
  std::vector<Target> targets_;
  DecodedImage header_;
  std::vector<float> float_row_;
  std::uint32_t rows_seen_ = 0;
};

// Turns the shrunk picture upright and encodes it at the preview quality; an encoder failure leaves the text
// empty.
PreviewImage finish_preview(DecodedImage shrunk, std::optional<std::uint16_t> orientation,
                            PreviewSource source);

}  // namespace lumivane::media
