/*
 * Decodes a PNG from an open file descriptor with libpng into 8- or 16-bit grey, grey-alpha, RGB
 * or RGBA rows. Reading goes through on_read, which refills an 8 KiB buffer. Any libpng error runs
 * on_error, which saves the message in the PngReader and longjmps back to the setjmp in
 * read_header or read_rows; those functions then return 1. decode_png_fd calls them in that order
 * and checks the layout and the size budget in between. Guard frees the libpng structures on every
 * return.
 */
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "still_rows.h"

namespace lumivane::media {

namespace {

constexpr std::size_t kReadBuffer = 8192;

// Plain data only: libpng leaves its functions by longjmp on an error.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int fd = -1;
  unsigned char buffer[kReadBuffer];
  std::size_t available = 0;
  std::size_t position = 0;
  char message[256] = {};
};

void on_error(png_structp png, png_const_charp text) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  // Copies at most 255 bytes into the zeroed buffer, so the message stays terminated.
  std::strncpy(reader->message, text != nullptr ? text : "png error", sizeof reader->message - 1);
  png_longjmp(png, 1);
}

// Warnings are ignored and decoding continues.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  while (length > 0) {
    if (reader->position == reader->available) {
      ssize_t n;
      do {
        n = ::read(reader->fd, reader->buffer, kReadBuffer);
      } while (n < 0 && errno == EINTR);
      // A short file or a read error goes through png_error, so this call never returns.
      if (n <= 0) png_error(png, n < 0 ? "read error" : "unexpected end of file");
      reader->available = static_cast<std::size_t>(n);
      reader->position = 0;
    }
    // One request can span several refills of the buffer.
    const std::size_t take = std::min(length, reader->available - reader->position);
    std::memcpy(out, reader->buffer + reader->position, take);
    reader->position += take;
    out += take;
    length -= take;
  }
}

int read_header(PngReader* r) {
  // A libpng error jumps back to this point and the function returns 1, with the text in
  // r->message.
  if (setjmp(png_jmpbuf(r->png))) return 1;
  png_set_read_fn(r->png, r, on_read);
  // No limit on width or height; the picture budget is checked after the header.
  png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);
  png_read_info(r->png, r->info);
  const int color = png_get_color_type(r->png, r->info);
  const int depth = png_get_bit_depth(r->png, r->info);
  // After these expansions, only 8- or 16-bit samples remain, with grey, grey-alpha, RGB or RGBA
  // channels.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r->png);
  if (depth == 16) png_set_swap(r->png);  // samples in the machine's (little-endian) order
  // Interlaced images are de-interlaced by png_read_image. png_read_update_info makes the getters
  // report the transformed channels and depth.
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  return 0;
}

int read_rows(PngReader* r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r->png))) return 1;
  png_read_image(r->png, rows);
  return 0;
}

}  // namespace

tl::expected<DecodedImage, std::string> decode_png_fd(int fd) {
  // Decoding starts at byte 0 whatever the descriptor's position, so the descriptor must be
  // seekable.
  if (::lseek(fd, 0, SEEK_SET) != 0) return tl::make_unexpected(std::string("seek failed"));
  auto reader = std::make_unique<PngReader>();
  PngReader* r = reader.get();
  r->fd = fd;
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, on_error, on_warning);
  if (r->png == nullptr) return tl::make_unexpected(std::string("png reader could not be created"));
  r->info = png_create_info_struct(r->png);
  struct Guard {
    PngReader* r;
    // Passes the info pointer only when it was created.
    ~Guard() { png_destroy_read_struct(&r->png, r->info != nullptr ? &r->info : nullptr, nullptr); }
  } guard{r};
  if (r->info == nullptr) return tl::make_unexpected(std::string("png reader could not be created"));

  if (read_header(r) != 0) return tl::make_unexpected(std::string(r->message));
  const std::uint32_t width = png_get_image_width(r->png, r->info);
  const std::uint32_t height = png_get_image_height(r->png, r->info);
  const int channels = png_get_channels(r->png, r->info);
  const int depth = png_get_bit_depth(r->png, r->info);
  DecodedImage image{width, height, PixelLayout::Rgb, depth == 16 ? SampleType::U16 : SampleType::U8, {}};
  switch (channels) {
    case 1:
      image.layout = PixelLayout::Gray;
      break;
    case 2:
      image.layout = PixelLayout::GrayAlpha;
      break;
    case 3:
      image.layout = PixelLayout::Rgb;
      break;
    case 4:
      image.layout = PixelLayout::Rgba;
      break;
    default:
      return tl::make_unexpected(std::string("unsupported png layout"));
  }
  if (depth != 8 && depth != 16) return tl::make_unexpected(std::string("unsupported png bit depth"));
  // Checks that libpng's row size equals the row size the pixel buffer is laid out with.
  if (png_get_rowbytes(r->png, r->info) != image.row_bytes()) {
    return tl::make_unexpected(std::string("unexpected png row size"));
  }
  // The product is 64-bit so that row bytes times height cannot overflow before the budget check.
  const std::uint64_t bytes = std::uint64_t{image.row_bytes()} * height;
  if (bytes > kMaxPictureBytes) return tl::make_unexpected(std::string("picture over 512 MiB"));
  image.pixels.resize(bytes);
  std::vector<png_bytep> rows(height);
  // Each row pointer aims into the one contiguous pixel buffer.
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = image.pixels.data() + image.row_bytes() * y;
  if (read_rows(r, rows.data()) != 0) return tl::make_unexpected(std::string(r->message));
  return image;
}

}  // namespace lumivane::media
