// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_jpeg_check.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <utility>

namespace picture
{

namespace
{

enum class Phase { header, scans };

struct Errors {
	jpeg_error_mgr mgr;
	std::jmp_buf jump;
	Phase phase = Phase::header;
	bool progressive = false;
	std::vector<std::pair<int, std::string>> later; // after the header: code and text
	JpegCheck check;
};

struct Source {
	jpeg_source_mgr mgr;
	const ReadAt *read;
	std::uint64_t bound;
	std::uint64_t at = 0;
	JOCTET buffer[1 << 16];
};

void init_source(j_decompress_ptr) {}

// As libjpeg's own file source: at the file's end, a warning and an end marker.
boolean fill_input_buffer(j_decompress_ptr d)
{
	Source *s = reinterpret_cast<Source *>(d->src);
	std::vector<std::uint8_t> got;
	try {
		std::size_t want =
		    s->at >= s->bound
		        ? 0
		        : std::size_t(std::min<std::uint64_t>(sizeof s->buffer, s->bound - s->at));
		got = (*s->read)(s->at, want);
	} catch (const FileError &) { // read as the end of the file: a warning
	}
	std::size_t n = got.size();
	std::copy(got.begin(), got.end(), s->buffer);
	if (n == 0) {
		WARNMS(d, JWRN_JPEG_EOF);
		s->buffer[0] = 0xff;
		s->buffer[1] = JPEG_EOI;
		n = 2;
	} else {
		s->at += n;
	}
	s->mgr.next_input_byte = s->buffer;
	s->mgr.bytes_in_buffer = n;
	return TRUE;
}

// Past the buffer, the skip moves where the next fill reads, reading nothing in between: a
// segment's claimed length costs no refills, even past the file's end.
void skip_input_data(j_decompress_ptr d, long n)
{
	Source *s = reinterpret_cast<Source *>(d->src);
	if (n <= 0)
		return;
	if (std::size_t(n) <= s->mgr.bytes_in_buffer) {
		s->mgr.next_input_byte += n;
		s->mgr.bytes_in_buffer -= std::size_t(n);
		return;
	}
	s->at += std::uint64_t(n) - s->mgr.bytes_in_buffer;
	s->mgr.bytes_in_buffer = 0;
}

void term_source(j_decompress_ptr) {}

std::string text_of(j_common_ptr c)
{
	char text[JMSG_LENGTH_MAX];
	c->err->format_message(c, text);
	return text;
}

// A warning before the first scan leaves the pixels as meant.
void on_message(j_common_ptr c, int level)
{
	if (level >= 0)
		return; // trace
	Errors *e = reinterpret_cast<Errors *>(c->err);
	c->err->num_warnings++;
	std::string text = text_of(c);
	const std::string corrupt = "Corrupt JPEG data: ";
	bool corrupted = text.compare(0, corrupt.size(), corrupt) == 0;
	if (e->phase == Phase::header)
		e->check.notes.push_back(corrupted ? text.substr(corrupt.size()) +
		                                         ", skipped; the picture is whole"
		                                   : text);
	else
		e->later.push_back(
		    { c->err->msg_code,
		      corrupted ? "damaged data: " + text.substr(corrupt.size()) : text });
}

// Once a single scan is whole, an end marker missing is all the warning says: the entropy
// decoder, short of data mid-scan, would have hit the end marker put in its place too.
void judge(Errors &e)
{
	if (e.later.empty() || !e.check.damage.empty())
		return;
	if (e.later.size() == 1 && e.later[0].first == JWRN_JPEG_EOF && !e.progressive)
		e.check.notes.push_back("it ends without its end marker, after the whole picture");
	else
		e.check.damage = e.later[0].second;
}

// A JPEG whole but of a kind this libjpeg does not decode: its words, or "".
std::string not_taken(const jpeg_error_mgr &err)
{
	char hex[8];
	if (err.msg_code == JERR_BAD_PRECISION)
		return "is a " + std::to_string(err.msg_parm.i[0]) +
		       "-bit JPEG, which picblock cannot decode (its libjpeg reads 8-bit ones): "
		       "convert it with ffmpeg -i IN OUT.png (from the ffmpeg package)";
	int sof = err.msg_parm.i[0];
	if (err.msg_code == JERR_SOF_UNSUPPORTED && sof >= 0xc5 && sof <= 0xcf &&
	    (sof & 3) != 0) {
		std::snprintf(hex, sizeof hex, "SOF%d", sof - 0xc0);
		return std::string("is a hierarchical JPEG (") + hex +
		       "), which picblock cannot decode: save it as a PNG or a baseline JPEG "
		       "from the program that made it";
	}
	return "";
}

[[noreturn]] void on_error(j_common_ptr c)
{
	Errors *e = reinterpret_cast<Errors *>(c->err);
	e->check.not_taken = not_taken(*c->err);
	if (e->check.not_taken.empty())
		e->check.damage = text_of(c);
	std::longjmp(e->jump, 1);
}

} // namespace

JpegCheck check_jpeg(const InputFile &in, std::uint64_t bound)
{
	return check_jpeg(
	    [&](std::uint64_t at, std::size_t n) {
		    in.read_up_to(at + n);
		    return in.read_at(at, n);
	    },
	    bound);
}

JpegCheck check_jpeg(const ReadAt &read, std::uint64_t bound)
{
	jpeg_decompress_struct d;
	Errors e;
	d.err = jpeg_std_error(&e.mgr);
	e.mgr.emit_message = on_message;
	e.mgr.error_exit = on_error;
	Source source;
	source.read = &read;
	source.bound = bound;
	jpeg_create_decompress(&d);
	source.mgr = { nullptr,         0,
		       init_source,     fill_input_buffer,
		       skip_input_data, jpeg_resync_to_restart,
		       term_source };
	d.src = &source.mgr;
	std::vector<JSAMPLE> row;
	if (setjmp(e.jump) == 0) {
		jpeg_read_header(&d, TRUE);
		e.phase = Phase::scans;
		e.progressive = jpeg_has_multiple_scans(&d);
		d.scale_num = 1, d.scale_denom = 8;
		d.dct_method = JDCT_IFAST;
		d.do_fancy_upsampling = FALSE;
		jpeg_start_decompress(&d);
		row.resize(std::size_t(d.output_width) * d.output_components);
		JSAMPROW rows = row.data();
		while (d.output_scanline < d.output_height)
			jpeg_read_scanlines(&d, &rows, 1);
		jpeg_finish_decompress(&d);
	}
	jpeg_destroy_decompress(&d);
	judge(e);
	return e.check;
}

} // namespace picture
