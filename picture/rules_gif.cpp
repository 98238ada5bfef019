// What the rules read of a GIF: its screen's size; it is decoded whole.
#include "rules_readers.h"

namespace picture
{

void read_gif(const ReadAt &, const Bytes &head, Header &h)
{
	if (head.size() >= 10)
		h.width = le(head, 6, 2), h.height = le(head, 8, 2);
}

// Its frame and canvas, measured with the library's own, the file beside them.
Memory gif_memory(const Header &, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                  const Decoder &)
{
	return whole_memory("a GIF", file_bytes, 7, w, ht);
}

} // namespace picture
