// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_profile.h"

namespace picture
{

namespace
{

std::uint32_t be32(const std::uint8_t *p)
{
	return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
	       p[3];
}

// Packs four characters in the order be32 reads them, so a signature compares as one number; the
// array of 5 admits only four-letter literals.
constexpr std::uint32_t tag(const char (&s)[5])
{
	return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
	       std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Printable ASCII only, so a name can never break the one-line report.
std::string tidy(const std::string &s)
{
	std::string out;
	for (char c : s)
		if (c >= 0x20 && c < 0x7f)
			out += c;
		else if (c == 0)
			break;
	while (!out.empty() && out.back() == ' ')
		out.pop_back();
	return out.substr(0, 64);
}

// The 'desc' tag: ASCII in a version 2 profile, UTF-16 records in a version 4 one.
std::string description(const std::uint8_t *p, std::size_t size)
{
	if (size < 132)
		return "";
	std::uint32_t count = be32(p + 128);
	// The claimed count is also held to the bytes present: 168 bytes allow three 12-byte entries
	// after the first 132, whatever it says.
	for (std::uint32_t i = 0; i < count && 132 + 12 * (i + 1) <= size; i++) {
		const std::uint8_t *entry = p + 132 + 12 * i;
		// Widened to 64 bits so that at + len cannot wrap round and pass the size test.
		std::uint64_t at = be32(entry + 4), len = be32(entry + 8);
		if (be32(entry) != tag("desc") || at + len > size || len < 12)
			continue;
		const std::uint8_t *t = p + at;
		if (be32(t) == tag("desc")) {
			std::uint64_t n = be32(t + 8);
			if (12 + n <= len)
				return tidy(std::string(reinterpret_cast<const char *>(t + 12), n));
		} else if (be32(t) == tag("mluc") && len >= 28) {
			std::uint64_t n = be32(t + 20), from = be32(t + 24);
			std::string s;
			// Big-endian units: a zero high byte keeps the low one, anything else becomes '?'. The
			// bound on len keeps a long claimed length inside the tag.
			for (std::uint64_t k = from; k + 1 < from + n && k + 1 < len; k += 2)
				s += t[k] == 0 ? char(t[k + 1]) : '?';
			return tidy(s);
		}
	}
	return "";
}

} // namespace

ProfileInfo profile_info(const std::uint8_t *p, std::size_t size)
{
	ProfileInfo info;
	if (size < 128 || be32(p + 36) != tag("acsp")) {
		info.broken = "not an ICC profile";
		return info;
	}
	// Only a declared size above the bytes given is refused; extra bytes after the profile pass.
	if (be32(p) > size) {
		info.broken = "cut short";
		return info;
	}
	info.space = tidy(std::string(reinterpret_cast<const char *>(p + 16), 4));
	info.name = description(p, size);
	return info;
}

} // namespace picture
