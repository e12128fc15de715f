/*
 * Wraps libjpeg decompression behind decode_jpeg_rows, which reads a memory span or a descriptor,
 * applies side, pixel and memory limits, and hands 8-bit grey or RGB rows to callbacks. libjpeg
 * reports fatal errors by calling error_exit. on_error_exit records the code and text, then
 * longjmps back to the setjmp inside each stage function (start, begin_decode, read_row, finish),
 * which then returns nonzero. All decoder state lives in one heap Decoder released by
 * DecoderGuard. decode_jpeg_bounded, decode_embedded_jpeg and stream_embedded_jpeg wrap it in
 * fixed limits for embedded previews and map its statuses to JpegDecodeError or
 * PreviewUnavailable.
 */
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "jpeg_stream.h"
#include "lumivane/core/log.h"
#include "lumivane/media/jpeg_codec.h"
#include "pixel_rows.h"

namespace lumivane::media {

namespace {

constexpr std::size_t kReadBuffer = 8192;

// base must stay the first member: libjpeg holds a pointer to it, and the handlers cast that
// pointer back to the whole ErrorManager.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  int msg_code = 0;
  char message[JMSG_LENGTH_MAX];
};

// Keeps the code for failure_status and formats the text into the buffer that failure results
// return, then jumps back. error_exit must never return into libjpeg.
void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->msg_code = err->base.msg_code;
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings, including the end-of-data warning that fd_fill raises, are dropped so nothing is
// printed.
void on_message(j_common_ptr, int) {}

// Reads the descriptor through a fixed buffer; a read error or the end of the data ends the stream with a
// fake end-of-image marker, as libjpeg's own file source does, so truncated files show what they hold.
struct FdSource {
  jpeg_source_mgr base;
  int fd;
  JOCTET buffer[kReadBuffer];
  bool read_failed;
};

void fd_init(j_decompress_ptr) {}

// Each call reads at most kReadBuffer bytes, and a short read is accepted as is. Always returning
// TRUE means this source never suspends the decoder.
boolean fd_fill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FdSource*>(cinfo->src);
  ssize_t n;
  do {
    n = ::read(src->fd, src->buffer, kReadBuffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // Only a negative result marks read_failed. A plain end of data is not an error at this point,
    // which lets truncated files decode whatever they hold.
    if (n < 0) src->read_failed = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->base.next_input_byte = src->buffer;
  src->base.bytes_in_buffer = static_cast<std::size_t>(n);
  return TRUE;
}

// Skips within the buffer when possible; otherwise it discards whole buffers and refills until the
// remainder fits. For example, skipping 10000 with 3000 buffered drops those 3000, refills 8192
// bytes, then advances 7000 into them.
void fd_skip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<FdSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->base.bytes_in_buffer)) {
    count -= static_cast<long>(src->base.bytes_in_buffer);
    fd_fill(cinfo);
  }
  src->base.next_input_byte += count;
  src->base.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void fd_term(j_decompress_ptr) {}

// Everything the decoder touches between setjmp and longjmp is plain data: no destructor may be skipped.
struct Decoder {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  FdSource fd_source;
  bool created = false;
};

// The setjmp sits in a frame that is still live when libjpeg longjmps, so any failure while
// creating or reading the header returns 1 from here. created is set immediately after creation,
// so the guard destroys only an object that exists.
int start(Decoder* d, const JpegInput* input, unsigned long header_memory) {
  if (setjmp(d->err.jump)) return 1;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  // The header phase has its own memory ceiling; begin_decode replaces it before decompression
  // starts.
  d->cinfo.mem->max_memory_to_use = static_cast<long>(header_memory);
  // A descriptor of 0 or more selects the descriptor source, filled in field by field.
  // bytes_in_buffer 0 makes libjpeg call fd_fill for the first bytes. Otherwise the span goes
  // through libjpeg's memory source.
  if (input->fd >= 0) {
    d->fd_source.base.init_source = fd_init;
    d->fd_source.base.fill_input_buffer = fd_fill;
    d->fd_source.base.skip_input_data = fd_skip;
    d->fd_source.base.resync_to_restart = jpeg_resync_to_restart;
    d->fd_source.base.term_source = fd_term;
    d->fd_source.base.bytes_in_buffer = 0;
    d->fd_source.base.next_input_byte = nullptr;
    d->fd_source.fd = input->fd;
    d->fd_source.read_failed = false;
    d->cinfo.src = &d->fd_source.base;
  } else {
    jpeg_mem_src(&d->cinfo, input->bytes.data(), static_cast<unsigned long>(input->bytes.size()));
  }
  jpeg_read_header(&d->cinfo, TRUE);
  // Greyscale stays one component, and every other colour space is requested as RGB.
  // decode_jpeg_rows rejects any other component count that results.
  d->cinfo.out_color_space = d->cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  return 0;
}

int begin_decode(Decoder* d, unsigned long decode_memory) {
  if (setjmp(d->err.jump)) return 1;
  d->cinfo.mem->max_memory_to_use = static_cast<long>(decode_memory);
  jpeg_start_decompress(&d->cinfo);
  return 0;
}

// Reads one row into `row`; nonzero on a decoder failure.
int read_row(Decoder* d, unsigned char* row) {
  if (setjmp(d->err.jump)) return 1;
  JSAMPROW rows[1] = {row};
  // Loops until libjpeg reports one row stored into row; errors leave through the longjmp above.
  while (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) {
  }
  return 0;
}

int finish(Decoder* d) {
  if (setjmp(d->err.jump)) return 1;
  // Aborting instead of finishing ends decompression without reading past the last row, so any
  // data after the image is never examined.
  jpeg_abort_decompress(&d->cinfo);
  return 0;
}

struct DecoderGuard {
  Decoder* d;
  // Destroying only when created keeps libjpeg away from a struct whose creation never completed.
  ~DecoderGuard() {
    if (d->created) jpeg_destroy_decompress(&d->cinfo);
  }
};

// Allocation failures, backing-store refusal and size overflows count as Limited. Every other code
// counts as Undecodable.
JpegStreamStatus failure_status(const Decoder& d) {
  return d.err.msg_code == JERR_OUT_OF_MEMORY || d.err.msg_code == JERR_NO_BACKING_STORE ||
                 d.err.msg_code == JERR_BAD_ALLOC_CHUNK || d.err.msg_code == JERR_WIDTH_OVERFLOW ||
                 d.err.msg_code == JERR_IMAGE_TOO_BIG
             ? JpegStreamStatus::Limited
             : JpegStreamStatus::Undecodable;
}

}  // namespace

JpegStreamResult decode_jpeg_rows(const JpegInput& input, const JpegLimits& limits,
                                  const std::function<std::uint64_t(const DecodedImage& header)>& on_header,
                                  const std::function<void(const std::uint8_t* row)>& on_row) {
  // The Decoder goes on the heap because it holds an 8 KiB read buffer plus the libjpeg structs.
  // The guard, declared after it, is destroyed first, so libjpeg's memory is released while the
  // Decoder still exists.
  auto decoder = std::make_unique<Decoder>();
  DecoderGuard guard{decoder.get()};
  Decoder* d = decoder.get();
  // The handlers are installed before start, so even jpeg_create_decompress reports through
  // on_error_exit.
  d->cinfo.err = jpeg_std_error(&d->err.base);
  d->err.base.error_exit = on_error_exit;
  d->err.base.emit_message = on_message;
  d->err.base.output_message = [](j_common_ptr) {};

  // Any header-phase failure, memory ones included, is reported as Undecodable.
  if (start(d, &input, static_cast<unsigned long>(limits.header_memory)) != 0) {
    return {JpegStreamStatus::Undecodable, d->err.message};
  }
  const std::uint64_t width = d->cinfo.image_width;
  const std::uint64_t height = d->cinfo.image_height;
  // A zero in max_side or max_pixels disables that check. The product of two 32-bit sides is taken
  // in 64 bits and cannot wrap.
  if ((limits.max_side != 0 && (width > limits.max_side || height > limits.max_side)) ||
      (limits.max_pixels != 0 && width * height > limits.max_pixels)) {
    return {JpegStreamStatus::Dimensions, "declared size over the limits"};
  }
  const bool grey = d->cinfo.out_color_space == JCS_GRAYSCALE;
  DecodedImage header{static_cast<std::uint32_t>(width),
                      static_cast<std::uint32_t>(height),
                      grey ? PixelLayout::Gray : PixelLayout::Rgb,
                      SampleType::U8,
                      {}};
  // The caller's answer is charged against decode_memory. An answer of the whole budget or more
  // stops here as Limited; the rest goes to the decoder, e.g. 256 MiB with 100 MiB kept leaves 156
  // MiB.
  const std::uint64_t kept = on_header(header);
  if (kept >= limits.decode_memory) return {JpegStreamStatus::Limited, "picture over the memory limit"};

  std::vector<unsigned char> row(header.row_bytes());
  if (begin_decode(d, static_cast<unsigned long>(limits.decode_memory - kept)) != 0) {
    return {failure_status(*d), d->err.message};
  }
  // Checked only after begin_decode, because libjpeg fixes output_components there.
  if (d->cinfo.output_components != (grey ? 1 : 3))
    return {JpegStreamStatus::Undecodable, "unexpected layout"};
  for (std::uint64_t y = 0; y < height; ++y) {
    if (read_row(d, row.data()) != 0) return {failure_status(*d), d->err.message};
    on_row(row.data());
  }
  // finish's result is ignored, since every row was already delivered. A descriptor read error
  // still fails the decode: fd_fill turned it into an early end of image, so rows after that point
  // hold no file data.
  finish(d);
  if (input.fd >= 0 && d->fd_source.read_failed) return {JpegStreamStatus::Undecodable, "read error"};
  return {};
}

std::string_view jpeg_decode_error_name(JpegDecodeError error) {
  switch (error) {
    case JpegDecodeError::Dimensions:
      return "Dimensions";
    case JpegDecodeError::Limited:
      return "Limited";
    case JpegDecodeError::Undecodable:
      return "Undecodable";
  }
  // Reached only for a value outside the enumerators, which is named like Undecodable.
  return "Undecodable";
}

namespace {

// The bounds of embedded JPEG: the picture counts against the decoder's 256 MiB whether or not the caller
// keeps it, so streaming and keeping give the same outcome.
JpegStreamResult bounded_rows(std::span<const std::uint8_t> bytes,
                              const std::function<void(const DecodedImage& header)>& on_header,
                              const std::function<void(const std::uint8_t* row)>& on_row) {
  constexpr std::uint64_t kHeaderMemory = 512ull << 20;
  constexpr std::uint64_t kDecodeMemory = 256ull << 20;
  return decode_jpeg_rows(
      JpegInput{bytes, -1}, JpegLimits{kHeaderMemory, 16384, 100'000'000, kDecodeMemory},
      [&](const DecodedImage& header) -> std::uint64_t {
        // A picture of 256 MiB or more is never announced. Its size is answered anyway, which
        // stops decode_jpeg_rows as Limited. Smaller pictures are announced and their size is
        // still charged.
        const std::uint64_t picture = std::uint64_t{header.row_bytes()} * header.height;
        if (picture < kDecodeMemory) on_header(header);
        return picture;
      },
      on_row);
}

// Callers pass only failures; default maps Undecodable and any other value the same way.
JpegDecodeError to_decode_error(JpegStreamStatus status) {
  switch (status) {
    case JpegStreamStatus::Dimensions:
      return JpegDecodeError::Dimensions;
    case JpegStreamStatus::Limited:
      return JpegDecodeError::Limited;
    default:
      return JpegDecodeError::Undecodable;
  }
}

// Logs the failure's name. Every failure, Limited and Dimensions included, then becomes
// Undecodable for preview callers.
tl::unexpected<PreviewUnavailable> embedded_failure(JpegDecodeError error) {
  LV_LOG_WARN("lumivane_media::preview", "embedded preview decode failed",
              {"error", jpeg_decode_error_name(error)});
  return tl::make_unexpected(PreviewUnavailable::Undecodable);
}

}  // namespace

// RowCollector keeps the rows whose size bounded_rows already charged. Failures keep their
// JpegDecodeError category here.
tl::expected<DecodedImage, JpegDecodeError> decode_jpeg_bounded(std::span<const std::uint8_t> bytes) {
  RowCollector collector;
  const auto result = bounded_rows(
      bytes, [&](const DecodedImage& header) { collector.begin(header); },
      [&](const std::uint8_t* row) { collector.row(row); });
  if (result.status != JpegStreamStatus::Ok) return tl::make_unexpected(to_decode_error(result.status));
  return std::move(collector.image);
}

tl::expected<DecodedImage, PreviewUnavailable> decode_embedded_jpeg(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_jpeg_bounded(bytes);
  if (!decoded) return embedded_failure(decoded.error());
  return std::move(*decoded);
}

tl::expected<void, PreviewUnavailable> stream_embedded_jpeg(
    std::span<const std::uint8_t> bytes, const std::function<void(const DecodedImage& header)>& on_header,
    const std::function<void(const std::uint8_t* row)>& on_row) {
  const auto result = bounded_rows(bytes, on_header, on_row);
  if (result.status != JpegStreamStatus::Ok) return embedded_failure(to_decode_error(result.status));
  return {};
}

}  // namespace lumivane::media
