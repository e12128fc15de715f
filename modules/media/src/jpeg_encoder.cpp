/*
 * Encodes a picture as a baseline JPEG in memory with libjpeg and appends it to the caller's byte
 * vector. encode_jpeg checks the size and sample count, then runs start, write_row for each row,
 * and finish. Each stage wraps its libjpeg calls in its own setjmp, so on_error_exit's longjmp
 * turns a library error into a nonzero return and an error string. Rows that are not already 8-bit
 * RGB are converted one at a time through row_to_rgb8. EncoderGuard destroys the compressor and
 * frees the output buffer on every exit.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "lumivane/media/jpeg_codec.h"
#include "pixel_rows.h"

namespace lumivane::media {

namespace {

// base comes first so cinfo->err can be cast back; message receives the library text that becomes
// the returned error.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Plain data only between setjmp and longjmp; the memory destination's buffer is freed by the caller.
struct Encoder {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  bool created = false;
};

// The settings are fixed: every component is sampled 1x1 (no chroma subsampling), a 1:1
// aspect-only density is written, and there is no Adobe marker. Huffman tables are the defaults,
// with no restart markers and the slow integer DCT. The quality uses baseline-limited tables, and
// libjpeg clamps it to 1..100.
int start(Encoder* e, JDIMENSION width, JDIMENSION height, int quality) {
  if (setjmp(e->err.jump)) return 1;
  jpeg_create_compress(&e->cinfo);
  e->created = true;
  jpeg_mem_dest(&e->cinfo, &e->out, &e->out_size);
  e->cinfo.image_width = width;
  e->cinfo.image_height = height;
  e->cinfo.input_components = 3;
  e->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e->cinfo);
  jpeg_set_colorspace(&e->cinfo, JCS_YCbCr);
  jpeg_set_quality(&e->cinfo, quality, TRUE);
  for (int c = 0; c < 3; ++c) {
    e->cinfo.comp_info[c].h_samp_factor = 1;
    e->cinfo.comp_info[c].v_samp_factor = 1;
  }
  // The library writes JFIF 1.01 unless told otherwise.
  e->cinfo.write_JFIF_header = TRUE;
  e->cinfo.JFIF_major_version = 1;
  e->cinfo.JFIF_minor_version = 2;
  e->cinfo.density_unit = 0;
  e->cinfo.X_density = 1;
  e->cinfo.Y_density = 1;
  e->cinfo.write_Adobe_marker = FALSE;
  e->cinfo.optimize_coding = FALSE;
  e->cinfo.restart_interval = 0;
  e->cinfo.restart_in_rows = 0;
  e->cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&e->cinfo, TRUE);
  return 0;
}

int write_row(Encoder* e, unsigned char* row) {
  if (setjmp(e->err.jump)) return 1;
  JSAMPROW rows[1] = {row};
  jpeg_write_scanlines(&e->cinfo, rows, 1);
  return 0;
}

int finish(Encoder* e) {
  if (setjmp(e->err.jump)) return 1;
  jpeg_finish_compress(&e->cinfo);
  return 0;
}

struct EncoderGuard {
  Encoder* e;
  // Runs on success and failure alike. std::free matches the buffer that the memory destination
  // allocates, and does nothing when no output was ever produced.
  ~EncoderGuard() {
    if (e->created) jpeg_destroy_compress(&e->cinfo);
    std::free(e->out);
  }
};

}  // namespace

tl::expected<void, std::string> encode_jpeg(std::vector<std::uint8_t>& sink, std::uint8_t quality,
                                            const DecodedImage& image) {
  // JPEG headers store each side in 16 bits, so 65535 is the largest side; 0 is refused as well.
  if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535) {
    return tl::make_unexpected(std::string("picture size outside 1..65535"));
  }
  // Ensures every row read below lies inside pixels.
  if (image.pixels.size() < image.row_bytes() * image.height) {
    return tl::make_unexpected(std::string("picture holds fewer samples than its size"));
  }
  auto encoder = std::make_unique<Encoder>();
  EncoderGuard guard{encoder.get()};
  Encoder* e = encoder.get();
  e->cinfo.err = jpeg_std_error(&e->err.base);
  e->err.base.error_exit = on_error_exit;
  e->err.base.output_message = [](j_common_ptr) {};

  if (start(e, image.width, image.height, quality) != 0)
    return tl::make_unexpected(std::string(e->err.message));
  const bool direct = image.layout == PixelLayout::Rgb && image.sample == SampleType::U8;
  // The conversion buffer holds one RGB row of width*3 bytes and is reused for each row; the
  // direct path allocates nothing.
  std::vector<std::uint8_t> converted(direct ? 0 : std::size_t{image.width} * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    unsigned char* row = nullptr;
    if (direct) {
      // const_cast is needed only because JSAMPROW is a non-const pointer type.
      row = const_cast<unsigned char*>(image.row(y));
    } else {
      row_to_rgb8(image, image.row(y), converted.data());
      row = converted.data();
    }
    if (write_row(e, row) != 0) return tl::make_unexpected(std::string(e->err.message));
  }
  if (finish(e) != 0) return tl::make_unexpected(std::string(e->err.message));
  // Appended only after finish succeeds, so on any failure sink keeps exactly what it held before.
  // The guard frees e->out after the copy.
  sink.insert(sink.end(), e->out, e->out + e->out_size);
  return {};
}

}  // namespace lumivane::media
