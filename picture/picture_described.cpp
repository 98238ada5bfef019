// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_described.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gmodule.h>
#include <lcms2.h>
#include <memory>
#include <libheif/heif.h>
#include <png.h>

namespace picture
{

namespace
{

struct Chromaticities {
	double rx, ry, gx, gy, bx, by, wx, wy;
};

constexpr Chromaticities srgb_primaries = { 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290 };

// How signal becomes light: a power, sRGB's curve, or PQ's or HLG's, tone-mapped to SDR.
enum class Curve { srgb, power, pq, hlg };

// H.273's colour primaries, by their number.
struct PrimariesRow {
	int code;
	const char *name;
	Chromaticities c;
};
constexpr PrimariesRow primaries_table[] = {
	{ 4, "BT.470 M", { 0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316 } },
	{ 5, "BT.470 BG", { 0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.3127, 0.3290 } },
	{ 6, "BT.601", { 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290 } },
	{ 7, "SMPTE 240M", { 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290 } },
	{ 8, "generic film", { 0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316 } },
	{ 9, "BT.2020", { 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290 } },
	{ 11, "DCI-P3", { 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351 } },
	{ 12, "Display P3", { 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290 } },
	{ 22, "EBU 3213", { 0.630, 0.340, 0.295, 0.605, 0.155, 0.077, 0.3127, 0.3290 } },
};

// H.273's transfer characteristics, by their number. BT.709's, BT.601's and BT.2020's camera
// curves are shown with sRGB's, as browsers show them.
struct TransferRow {
	int code;
	const char *name;
	Curve curve;
	double gamma;
};
constexpr TransferRow transfer_table[] = {
	{ 4, "gamma 2.2", Curve::power, 2.2 },  { 5, "gamma 2.8", Curve::power, 2.8 },
	{ 8, "linear", Curve::power, 1.0 },     { 16, "PQ", Curve::pq, 0 },
	{ 18, "HLG", Curve::hlg, 0 },
};

// SDR white as BT.2408 sets it for PQ and HLG, in cd/m², and each curve's peak.
constexpr double reference_white = 203, pq_peak = 10000, hlg_peak = 1000;

// Light in cd/m² for a PQ signal (SMPTE ST 2084).
double pq_light(double e)
{
	const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096,
	             c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
	double p = std::pow(std::max(e, 0.0), 1 / m2);
	return pq_peak * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// Light in cd/m² for an HLG signal: BT.2100's inverse OETF, then its OOTF for a 1,000 cd/m²
// display (system gamma 1.2), taken channel by channel.
double hlg_light(double e)
{
	const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
	e = std::max(e, 0.0);
	double scene = e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
	return hlg_peak * std::pow(scene, 1.2);
}

// The tone mapping to SDR: light relative to the reference white kept as it is up to three
// quarters of it; above, rolled off by the extended Reinhard curve so that the curve's peak
// comes to white. Continuous, with a continuous slope at the knee.
double tone_map(double nits, double peak)
{
	const double knee = 0.75;
	double x = nits / reference_white, top = peak / reference_white;
	if (x <= knee)
		return x;
	double u = (x - knee) / (1 - knee), w = (top - knee) / (1 - knee);
	return knee + (1 - knee) * u * (1 + u / (w * w)) / (1 + u);
}

using Profile = std::unique_ptr<void, void (*)(cmsHPROFILE)>;

void close_profile(cmsHPROFILE p)
{
	cmsCloseProfile(p);
}

// The profile's bytes, its description set to `name`.
std::vector<std::uint8_t> saved(cmsHPROFILE made, const std::string &name)
{
	Profile held(made, close_profile);
	std::vector<std::uint8_t> bytes;
	if (!made)
		return bytes;
	cmsMLU *text = cmsMLUalloc(nullptr, 1);
	cmsMLUsetASCII(text, "en", "US", name.c_str());
	cmsWriteTag(made, cmsSigProfileDescriptionTag, text);
	cmsMLUfree(text);
	cmsUInt32Number size = 0;
	if (!cmsSaveProfileToMem(made, nullptr, &size))
		return bytes;
	bytes.resize(size);
	if (!cmsSaveProfileToMem(made, bytes.data(), &size))
		bytes.clear();
	return bytes;
}

// A curve as a table of 4,096 steps, or sRGB's or a power by lcms2's parametric curves.
cmsToneCurve *tone_curve(Curve curve, double gamma)
{
	if (curve == Curve::srgb) {
		const double p[5] = { 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045 };
		return cmsBuildParametricToneCurve(nullptr, 4, p);
	}
	if (curve == Curve::power)
		return cmsBuildGamma(nullptr, gamma);
	std::vector<float> table(4096);
	for (std::size_t i = 0; i < table.size(); i++) {
		double e = double(i) / (table.size() - 1);
		table[i] = float(curve == Curve::pq ? tone_map(pq_light(e), pq_peak)
		                                    : tone_map(hlg_light(e), hlg_peak));
	}
	return cmsBuildTabulatedToneCurveFloat(nullptr, cmsUInt32Number(table.size()),
	                                       table.data());
}

// The profile of an RGB or grey space of these primaries and this curve.
std::vector<std::uint8_t> made_profile(const Chromaticities &c, Curve curve, double gamma,
                                       int colours, const std::string &name)
{
	cmsCIExyY white = { c.wx, c.wy, 1 };
	cmsToneCurve *t = tone_curve(curve, gamma);
	if (!t)
		return {};
	cmsHPROFILE made;
	if (colours == 1) {
		made = cmsCreateGrayProfile(&white, t);
	} else {
		cmsCIExyYTRIPLE primaries = { { c.rx, c.ry, 1 }, { c.gx, c.gy, 1 }, { c.bx, c.by, 1 } };
		cmsToneCurve *curves[3] = { t, t, t };
		made = cmsCreateRGBProfile(&white, &primaries, curves);
	}
	cmsFreeToneCurve(t);
	return saved(made, name);
}

bool near(double a, double b, double within)
{
	return std::fabs(a - b) <= within;
}

bool srgb_like(const Chromaticities &c)
{
	const double *a = &c.rx, *b = &srgb_primaries.rx;
	for (int i = 0; i < 8; i++)
		if (!near(a[i], b[i], 0.001))
			return false;
	return true;
}

// libpng reading the PNG's chunks before its pixels through the file's descriptor.
struct PngReader {
	const InputFile &in;
	std::uint64_t at = 0;
};

void read_png(png_structp png, png_bytep to, png_size_t n)
{
	auto *r = static_cast<PngReader *>(png_get_io_ptr(png));
	std::vector<std::uint8_t> got = r->in.read_at(r->at, n);
	if (got.size() != n)
		png_error(png, "cut short");
	std::copy(got.begin(), got.end(), to);
	r->at += n;
}

// Silent: the decoding proper reports the PNG's damage in its own words.
void png_quiet(png_structp, png_const_charp)
{
}

void png_fail(png_structp png, png_const_charp)
{
	png_longjmp(png, 1);
}

std::string two_places(double v)
{
	char s[32];
	std::snprintf(s, sizeof s, "%.2f", v);
	return s;
}

// What libpng reads of a PNG's colour chunks, none of which counts past an sRGB or iCCP.
struct PngColour {
	double gamma = 0;
	Chromaticities c = srgb_primaries;
	bool has_gamma = false, has_chromaticities = false;
};

// Filled in after libpng's last chance to jump back here, so nothing is clobbered.
void read_png_colour(png_structp png, png_infop info, PngReader *reader, PngColour *out)
{
	if (setjmp(png_jmpbuf(png)))
		return;
	png_set_read_fn(png, reader, read_png);
	png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
	png_read_info(png, info);
	if (png_get_valid(png, info, PNG_INFO_sRGB) || png_get_valid(png, info, PNG_INFO_iCCP))
		return;
	PngColour got;
	got.has_gamma = png_get_gAMA(png, info, &got.gamma) != 0 && got.gamma > 0;
	got.has_chromaticities = png_get_cHRM(png, info, &got.c.wx, &got.c.wy, &got.c.rx,
	                                      &got.c.ry, &got.c.gx, &got.c.gy, &got.c.bx,
	                                      &got.c.by) != 0;
	*out = got;
}

} // namespace

Described png_described(const InputFile &in, int colours)
{
	Described d;
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail,
	                                         png_quiet);
	if (!png)
		return d;
	png_infop info = png_create_info_struct(png);
	PngReader reader{ in };
	PngColour colour;
	if (info)
		read_png_colour(png, info, &reader, &colour);
	png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
	const double gamma = colour.gamma;
	const Chromaticities &c = colour.c;
	const bool has_gamma = colour.has_gamma, has_chromaticities = colour.has_chromaticities;
	// A gAMA within libpng's own 5 % of sRGB's 1/2.2 and sRGB's primaries are sRGB, as
	// libpng and browsers take them.
	bool srgb_gamma = !has_gamma || near(gamma * 2.2, 1, 0.05);
	bool srgb_primaries_given = !has_chromaticities || colours == 1 || srgb_like(c);
	if (srgb_gamma && srgb_primaries_given)
		return d;
	d.words = "PNG";
	if (has_gamma)
		d.words += " gAMA " + two_places(gamma);
	if (has_chromaticities && colours != 1)
		d.words += (has_gamma ? " and cHRM" : " cHRM");
	d.icc = has_gamma ? made_profile(c, Curve::power, 1 / gamma, colours, d.words)
	                  : made_profile(c, Curve::srgb, 0, colours, d.words);
	return d;
}

Described cicp_described(int primaries, int transfer)
{
	Described d;
	const PrimariesRow *p = nullptr;
	for (const PrimariesRow &row : primaries_table)
		if (row.code == primaries)
			p = &row;
	const TransferRow *t = nullptr;
	for (const TransferRow &row : transfer_table)
		if (row.code == transfer)
			t = &row;
	if (!p && !t)
		return d;
	Chromaticities c = p ? p->c : srgb_primaries;
	d.words = std::string("nclx ") + (p ? p->name : "BT.709") + (t ? std::string(" ") + t->name : "");
	d.icc = made_profile(c, t ? t->curve : Curve::srgb, t ? t->gamma : 0, 3, d.words);
	if (t && (t->curve == Curve::pq || t->curve == Curve::hlg))
		d.note = std::string(t->name) +
		         " tone-mapped to SDR: 203 cd/m2 as white, highlights above 152 rolled off "
		         "to the " +
		         (t->curve == Curve::pq ? "10000" : "1000") + " cd/m2 peak";
	return d;
}

bool heif_cicp(const InputFile &in, int &primaries, int &transfer)
{
	// libheif as the library's HEIF module has mapped it: its functions found by name, so that
	// no other format's import maps it.
	static GModule *lib = g_module_open("libheif.so.1", G_MODULE_BIND_LAZY);
	decltype(&heif_context_alloc) alloc = nullptr;
	decltype(&heif_context_free) context_free = nullptr;
	decltype(&heif_context_read_from_memory_without_copy) read = nullptr;
	decltype(&heif_context_get_primary_image_handle) primary = nullptr;
	decltype(&heif_image_handle_get_nclx_color_profile) get_nclx = nullptr;
	decltype(&heif_nclx_color_profile_free) nclx_free = nullptr;
	decltype(&heif_image_handle_release) release = nullptr;
	auto find = [](const char *name, auto &fn) {
		gpointer at = nullptr;
		if (lib && g_module_symbol(lib, name, &at))
			fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(at);
		return fn != nullptr;
	};
	if (!find("heif_context_alloc", alloc) || !find("heif_context_free", context_free) ||
	    !find("heif_context_read_from_memory_without_copy", read) ||
	    !find("heif_context_get_primary_image_handle", primary) ||
	    !find("heif_image_handle_get_nclx_color_profile", get_nclx) ||
	    !find("heif_nclx_color_profile_free", nclx_free) ||
	    !find("heif_image_handle_release", release))
		return false;
	std::vector<std::uint8_t> bytes = in.bytes();
	heif_context *context = alloc();
	if (!context)
		return false;
	bool found = false;
	heif_image_handle *handle = nullptr;
	if (read(context, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok &&
	    primary(context, &handle).code == heif_error_Ok) {
		heif_color_profile_nclx *nclx = nullptr;
		if (get_nclx(handle, &nclx).code == heif_error_Ok && nclx) {
			primaries = nclx->color_primaries;
			transfer = nclx->transfer_characteristics;
			found = true;
			nclx_free(nclx);
		}
		release(handle);
	}
	context_free(context);
	return found;
}

} // namespace picture
