#include "jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace convert_image::detail {

// Named (not file-local) types: JpegCompressor::Library holds them.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Writes straight into a byte vector kept from picture to picture: its size
// only grows (so no byte is filled twice), `used` counts this picture's bytes.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* out;
  size_t initial;
  size_t used;
};

namespace {

[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void on_message(j_common_ptr, int) {}  // warnings are not printed

bool grow(j_compress_ptr cinfo, size_t new_size) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const size_t used = d->out->size() - d->pub.free_in_buffer;
  if (new_size > d->out->size()) {
    try {
      d->out->resize(new_size);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  d->pub.next_output_byte = d->out->data() + used;
  d->pub.free_in_buffer = d->out->size() - used;
  return true;
}

void init_destination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->pub.free_in_buffer = d->out->size();  // nothing used yet
  if (!grow(cinfo, d->initial)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  // libjpeg hands over a full buffer here: free_in_buffer is stale (0 used).
  d->pub.free_in_buffer = 0;
  if (!grow(cinfo, d->out->size() * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->used = d->out->size() - d->pub.free_in_buffer;
}

}  // namespace

struct JpegCompressor::Library {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  VectorDestination dest{};
  std::vector<uint8_t> out;
  bool created = false;

  ~Library() {
    if (created) jpeg_destroy_compress(&cinfo);
  }

  // Everything between setjmp and a possible longjmp lives in this object,
  // so the jump skips no destructor. Returns false with the message in
  // `msg`; the compressor is then destroyed (made anew for the next picture).
  bool compress(const uint8_t* pixels, size_t pitch, uint32_t width, uint32_t height, JpegInput input, int quality,
                char* msg) {
    if (setjmp(err.jump)) {
      (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), msg);
      jpeg_destroy_compress(&cinfo);
      created = false;
      return false;
    }
    if (!created) {
      cinfo.err = jpeg_std_error(&err.pub);
      err.pub.error_exit = on_error;
      err.pub.emit_message = on_message;
      jpeg_create_compress(&cinfo);
      created = true;
    }
    dest.pub.init_destination = init_destination;
    dest.pub.empty_output_buffer = empty_output_buffer;
    dest.pub.term_destination = term_destination;
    dest.out = &out;
    dest.used = 0;
    const size_t components = input == JpegInput::Grey ? 1 : 3;
    dest.initial = static_cast<size_t>(width) * height * components / 4 + 1024;
    cinfo.dest = &dest.pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = input == JpegInput::Grey ? 1 : 3;
    cinfo.in_color_space = input == JpegInput::Grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);  // JFIF, Annex K Huffman tables, YCbCr for colour
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = FALSE;
    for (int i = 0; i < cinfo.num_components; ++i) {  // no chroma subsampling
      cinfo.comp_info[i].h_samp_factor = 1;
      cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[32];
    while (cinfo.next_scanline < cinfo.image_height) {
      JDIMENSION n = 0;
      for (; n < 32 && cinfo.next_scanline + n < cinfo.image_height; ++n)
        rows[n] = const_cast<JSAMPROW>(pixels + static_cast<size_t>(cinfo.next_scanline + n) * pitch);
      jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);  // the compressor is ready for the next picture
    return true;
  }
};

JpegCompressor::JpegCompressor() : lib_(std::make_unique<Library>()) {}
JpegCompressor::~JpegCompressor() = default;

q2::Result<std::span<const uint8_t>, std::string> JpegCompressor::compress(const uint8_t* pixels, size_t pitch,
                                                                           uint32_t width, uint32_t height,
                                                                           JpegInput input, int quality) {
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  char msg[JMSG_LENGTH_MAX] = {};
  if (!lib_->compress(pixels, pitch, width, height, input, quality, msg)) return q2::Err(std::string(msg));
  return std::span<const uint8_t>(lib_->out.data(), lib_->dest.used);
}

q2::Result<std::vector<uint8_t>, std::string> encode_jpeg(const uint8_t* pixels, size_t pitch, uint32_t width,
                                                          uint32_t height, JpegInput input, int quality) {
  JpegCompressor c;
  Q2_TRY(std::span<const uint8_t> file, c.compress(pixels, pitch, width, height, input, quality));
  return std::vector<uint8_t>(file.begin(), file.end());
}

}  // namespace convert_image::detail
