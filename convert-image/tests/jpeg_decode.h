/*
 * decode creates the libjpeg objects in its own frame and passes them to detail::run, which fills
 * a Decoded. Any libjpeg error calls on_error, which longjmps back to the setjmp in run; run then
 * stores the library's message, destroys the decompressor and returns false, so the caller sees ok
 * false and the text in error. Header fields, sampling factors and quantisation tables are copied
 * before decompression starts, and the pixels are then read one row at a time into a tightly
 * packed buffer.
 */
#pragma once
// Decodes a JPEG file with libjpeg for the tests, keeping what the encoder
// chose (tables, sampling, coding) alongside the pixels.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace convert_image_test {

struct Decoded {
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0;
  int components = 0;
  bool jfif = false, progressive = false, arithmetic = false;
  int color_space = 0;  // J_COLOR_SPACE of the file
  std::vector<int> h_samp, v_samp, quant_tbl;
  std::vector<std::vector<int>> quant;  // tables 0 and 1 in natural order, when present
  std::vector<uint8_t> pixels;          // decoded, components per pixel
};

namespace detail {
struct Err {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
[[noreturn]] inline void on_error(j_common_ptr c) { std::longjmp(reinterpret_cast<Err*>(c->err)->jump, 1); }

inline bool run(jpeg_decompress_struct* c, Err* err, const std::vector<uint8_t>* file, Decoded* d) {
  c->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = on_error;
  // The jump point is set before jpeg_create_decompress, so a failure during creation also lands
  // here.
  if (setjmp(err->jump)) {
    char msg[JMSG_LENGTH_MAX];
    (*c->err->format_message)(reinterpret_cast<j_common_ptr>(c), msg);
    d->error = msg;
    jpeg_destroy_decompress(c);
    return false;
  }
  jpeg_create_decompress(c);
  jpeg_mem_src(c, file->data(), file->size());
  jpeg_read_header(c, TRUE);
  d->width = c->image_width;
  d->height = c->image_height;
  d->components = c->num_components;
  d->jfif = c->saw_JFIF_marker;
  d->progressive = c->progressive_mode;
  d->arithmetic = c->arith_code;
  d->color_space = c->jpeg_color_space;
  for (int i = 0; i < c->num_components; ++i) {
    d->h_samp.push_back(c->comp_info[i].h_samp_factor);
    d->v_samp.push_back(c->comp_info[i].v_samp_factor);
    d->quant_tbl.push_back(c->comp_info[i].quant_tbl_no);
  }
  // Only tables 0 and 1 are copied; a grey file has no table 1, so quant then holds one entry.
  for (int t = 0; t < 2; ++t) {
    if (!c->quant_tbl_ptrs[t]) continue;
    d->quant.emplace_back(c->quant_tbl_ptrs[t]->quantval, c->quant_tbl_ptrs[t]->quantval + 64);
  }
  c->dct_method = JDCT_ISLOW;
  jpeg_start_decompress(c);
  // Rows are packed with no padding: output width times components bytes each.
  size_t row = static_cast<size_t>(c->output_width) * c->output_components;
  d->pixels.resize(row * c->output_height);
  while (c->output_scanline < c->output_height) {
    JSAMPROW p = d->pixels.data() + row * c->output_scanline;
    jpeg_read_scanlines(c, &p, 1);
  }
  jpeg_finish_decompress(c);
  jpeg_destroy_decompress(c);
  return true;
}
}  // namespace detail

inline Decoded decode(const std::vector<uint8_t>& file) {
  Decoded d;
  jpeg_decompress_struct c{};
  detail::Err err{};
  d.ok = detail::run(&c, &err, &file, &d);
  return d;
}

}  // namespace convert_image_test
