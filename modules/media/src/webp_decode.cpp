/*
 * Decodes a WebP file from an open descriptor into an 8-bit RGBA image. The whole file is read
 * into memory with pread from offset 0, capped at kMaxPictureBytes. libwebp then reports the
 * picture size and whether it is animated. A still picture is decoded straight into the image's
 * pixel buffer. For an animation, only the first composed frame is copied out, after checking that
 * its canvas matches the reported size.
 */
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "still_rows.h"

namespace lumivane::media {

namespace {

constexpr std::size_t kReadBuffer = 8192;

// pread from offset 0 ignores the descriptor's current position. `size` is used only to reserve
// memory; the loop reads to end of file, so a file that changed size is still read whole, within
// the cap.
tl::expected<std::vector<std::uint8_t>, std::string> read_all(int fd, std::uint64_t size) {
  if (size > kMaxPictureBytes) return tl::make_unexpected(std::string("webp file over 512 MiB"));
  std::vector<std::uint8_t> data;
  data.reserve(size);
  std::uint8_t buffer[kReadBuffer];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::make_unexpected(std::string("read error"));
    if (n == 0) break;
    // Checked before inserting, so memory never grows past the cap.
    if (data.size() + static_cast<std::size_t>(n) > kMaxPictureBytes) {
      return tl::make_unexpected(std::string("webp file over 512 MiB"));
    }
    data.insert(data.end(), buffer, buffer + n);
    offset += n;
  }
  return data;
}

struct AnimDecoderCloser {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

}  // namespace

tl::expected<DecodedImage, std::string> decode_webp_fd(int fd, std::uint64_t file_size) {
  auto data = read_all(fd, file_size);
  if (!data) return tl::make_unexpected(data.error());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data->data(), data->size(), &features) != VP8_STATUS_OK) {
    return tl::make_unexpected(std::string("not a readable webp"));
  }
  const std::uint32_t width = static_cast<std::uint32_t>(features.width);
  const std::uint32_t height = static_cast<std::uint32_t>(features.height);
  DecodedImage image{width, height, PixelLayout::Rgba, SampleType::U8, {}};
  // Computed in 64 bits so it cannot overflow: 16383×16383×4 is about 1.07 GB, over the cap.
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0) return tl::make_unexpected(std::string("webp without a picture size"));
  if (bytes > kMaxPictureBytes) return tl::make_unexpected(std::string("picture over 512 MiB"));
  image.pixels.resize(bytes);

  if (!features.has_animation) {
    // The buffer size and row stride let libwebp check that the output fits.
    if (WebPDecodeRGBAInto(data->data(), data->size(), image.pixels.data(), image.pixels.size(),
                           static_cast<int>(image.row_bytes())) == nullptr) {
      return tl::make_unexpected(std::string("webp decode failed"));
    }
    return image;
  }

  // An animation shows its first frame as composed on the canvas.
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    return tl::make_unexpected(std::string("webp decoder unavailable"));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPData webp{data->data(), data->size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderCloser> decoder(WebPAnimDecoderNew(&webp, &options));
  if (!decoder) return tl::make_unexpected(std::string("not a readable animated webp"));
  WebPAnimInfo info;
  // The canvas must equal the reported size, because exactly `bytes` bytes are copied from the
  // frame below.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != width ||
      info.canvas_height != height) {
    return tl::make_unexpected(std::string("animated webp canvas unreadable"));
  }
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) {
    return tl::make_unexpected(std::string("animated webp frame unreadable"));
  }
  // The frame buffer belongs to the decoder and is freed with it, so it is copied before
  // returning.
  std::memcpy(image.pixels.data(), frame, bytes);
  return image;
}

}  // namespace lumivane::media
