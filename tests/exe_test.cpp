// SPDX-License-Identifier: GPL-3.0-or-later
// SPLASH.EXE as DOS sees it: its header, its allocation, its picture, and
// nothing in its code that a 386 cannot run.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_read.h"
#include "link_map.h"
#include "mz.h"
#include "pcdefs.h"
#include "picture.h"
#include "size_budget.h"

namespace
{

// A symbol's value from the linker map.
long map_symbol(const std::string &name)
{
	// A missing symbol records a failure but does not stop the test, so the caller goes on with -1
	// and its own comparison then fails too.
	std::optional<uint32_t> v = harness::map_symbol(SPLASH_MAP, name);
	if (!v) {
		ADD_FAILURE() << name << " not in " << SPLASH_MAP;
		return -1;
	}
	return *v;
}

class ExeTest : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		exe = read_whole_file(SPLASH_EXE);
		// A fatal failure here keeps the test body from running, so the bodies may index the first
		// header bytes without checking the size again.
		ASSERT_GT(exe.size(), 64u);
		// Parsing as the emulator's loader does also checks the header's consistency.
		h = harness::parse_mz(exe).header;
	}
	std::vector<uint8_t> exe;
	harness::MzHeader h;
};

TEST_F(ExeTest, HeaderDescribesTheFile)
{
	EXPECT_EQ(exe[0], 'M');
	EXPECT_EQ(exe[1], 'Z');
	// The page count includes the last, perhaps partly filled page, and a last-page count of 0
	// means that page is full. With 3 pages, 100 bytes in the last give 2 * 512 + 100 = 1124, and
	// 0 gives 1536.
	size_t size = (h.pages - 1) * 512u + (h.last_page_bytes ? h.last_page_bytes : 512u);
	EXPECT_EQ(size, exe.size());
	EXPECT_EQ(h.relocation_count,
	          0u); // nothing needs fixing up: segments are found at run time
	EXPECT_GE(h.header_paras * PARAGRAPH_BYTES, harness::kMzFixedHeader);
	EXPECT_EQ(h.ss, h.cs); // one segment for code, data and stack
	EXPECT_EQ(h.ip, map_symbol("_start"));
}

TEST_F(ExeTest, AsksDosForWhatItUsesAndNoMore)
{
	// DOS loads what follows the header, so the memory sums leave the header out. Both the image's
	// end and the program's end are counted from the load address.
	size_t image = exe.size() - h.header_paras * PARAGRAPH_BYTES;
	size_t image_paras = (image + PARAGRAPH_BYTES - 1) / PARAGRAPH_BYTES;
	size_t program_end = h.cs * PARAGRAPH_BYTES + map_symbol("__stack_top");

	EXPECT_EQ(h.sp, map_symbol("__stack_top"));
	EXPECT_GT(h.sp, map_symbol("__bss_end")); // the stack lies above the bss
	EXPECT_GE((image_paras + h.min_alloc) * PARAGRAPH_BYTES, program_end);
	// The two bounds form a narrow window: the image plus the extra allocation must reach the top
	// of the stack, yet overshoot it by less than 32 bytes, which is two paragraphs.
	EXPECT_LT((image_paras + h.min_alloc) * PARAGRAPH_BYTES, program_end + 32);
	EXPECT_EQ(h.max_alloc, h.min_alloc); // not all of conventional memory
	EXPECT_LE(program_end, SEGMENT_BYTES * 2);
}

TEST_F(ExeTest, CarriesThePictureBlockInASegmentOfItsOwn)
{
	std::vector<uint8_t> block = read_whole_file(PICTURE_BLOCK);
	ASSERT_EQ(block.size(), size_t(PICTURE_BLOCK_SIZE));
	size_t at = h.header_paras * PARAGRAPH_BYTES;
	// This has to be fatal, because the comparison below reads block.size() bytes from that offset
	// and would run off the end of a shorter file.
	ASSERT_GE(exe.size(), at + block.size());
	EXPECT_TRUE(std::equal(block.begin(), block.end(), exe.begin() + at));
	// The program segment starts at the first paragraph after it.
	EXPECT_EQ(h.cs * PARAGRAPH_BYTES,
	          (block.size() + PARAGRAPH_BYTES - 1) / PARAGRAPH_BYTES * PARAGRAPH_BYTES);
	size_t code = exe.size() - at - block.size();
	std::printf("[ figures  ] %zu bytes: %zu header, %zu picture, %zu code and data\n",
	            exe.size(), at, block.size(), code);
	// The budget covers everything but the block itself: header, any padding up to the program
	// segment, code and data.
	EXPECT_LE(exe.size() - block.size(), size_t(SPLASH_BESIDE_PICTURE_MAX))
	    << "bytes beside the picture, header included";
}

// Every mnemonic in the code, as objdump reads 16-bit code.
std::set<std::string> code_mnemonics(const std::vector<uint8_t> &exe, size_t start, size_t end)
{
	char path[] = "/tmp/splash-code-XXXXXX";
	int fd = mkstemp(path);
	EXPECT_GE(fd, 0);
	FILE *f = fdopen(fd, "wb");
	fwrite(exe.data() + start, 1, end - start, f);
	fclose(f);
	// A raw binary has no sections marked as code, so -D disassembles every byte, and -m i8086
	// makes objdump decode it as 16-bit code.
	std::string cmd = std::string("objdump -D -b binary -m i8086 --no-show-raw-insn ") + path;
	FILE *p = popen(cmd.c_str(), "r");
	std::set<std::string> found;
	char line[512];
	// Prefixes are skipped to reach the instruction, so "rep movsb" yields "movsb". A prefix alone
	// on its line is captured itself, which is how addr32 and data32 can turn up in the set.
	std::regex re("^\\s*[0-9a-f]+:\\s+(?:(?:rep[a-z]*|lock|data32|addr32|cs|ds|es|ss|fs|gs) "
	              ")*([a-z0-9]+)");
	std::cmatch m;
	while (fgets(line, sizeof line, p))
		if (std::regex_search(line, m, re))
			found.insert(m[1]);
	EXPECT_EQ(pclose(p), 0);
	// The file must stay until pclose has waited for objdump to finish reading it.
	unlink(path);
	return found;
}

TEST_F(ExeTest, CodeUsesOnlyThe386InstructionSet)
{
	// The integer instructions of the 386, as objdump spells them.
	static const std::set<std::string> i386 = {
		"aaa",    "aad",    "aam",    "aas",    "adc",    "add",   "and",    "bound",
		"bsf",    "bsr",    "bt",     "btc",    "btr",    "bts",   "call",   "calll",
		"callw",  "cbtw",   "cltd",   "clc",    "cld",    "cli",   "cmc",    "cmp",
		"cmpsb",  "cmpsl",  "cmpsw",  "cwtd",   "cwtl",   "daa",   "das",    "dec",
		"div",    "enter",  "hlt",    "idiv",   "imul",   "in",    "inc",    "insb",
		"insl",   "insw",   "int",    "int3",   "into",   "iret",  "ja",     "jae",
		"jb",     "jbe",    "jcxz",   "je",     "jecxz",  "jg",    "jge",    "jl",
		"jle",    "jmp",    "jmpl",   "jmpw",   "jne",    "jno",   "jnp",    "jns",
		"jo",     "jp",     "js",     "lahf",   "lds",    "lea",   "leave",  "leavel",
		"les",    "lfs",    "lgs",    "lodsb",  "lodsl",  "lodsw", "loop",   "loope",
		"loopne", "lss",    "mov",    "movsb",  "movsl",  "movsw", "movsbl", "movsbw",
		"movswl", "movzbl", "movzbw", "movzwl", "mul",    "neg",   "nop",    "not",
		"or",     "out",    "outsb",  "outsl",  "outsw",  "pop",   "popa",   "popal",
		"popaw",  "popf",   "popfl",  "popfw",  "popl",   "popw",  "push",   "pusha",
		"pushal", "pushaw", "pushf",  "pushfl", "pushfw", "pushl", "pushw",  "rcl",
		"rcr",    "ret",    "retl",   "retw",   "lret",   "lretl", "rol",    "ror",
		"sahf",   "sal",    "sar",    "sbb",    "scasb",  "scasl", "scasw",  "seta",
		"setae",  "setb",   "setbe",  "sete",   "setg",   "setge", "setl",   "setle",
		"setne",  "setno",  "setnp",  "setns",  "seto",   "setp",  "sets",   "shl",
		"shld",   "shr",    "shrd",   "stc",    "std",    "sti",   "stos",   "stosb",
		"stosl",  "stosw",  "sub",    "test",   "xchg",   "xlat",  "xor",    "ljmp",
		"lcall",  "addr32", "data32",
	};
	long text_end = map_symbol("__text_end");
	// The code segment is counted from the load image and the image follows the header, so both
	// are added to get a file offset. Ending at __text_end keeps data from being decoded as
	// instructions.
	size_t start = h.cs * PARAGRAPH_BYTES + h.header_paras * PARAGRAPH_BYTES;
	std::set<std::string> used = code_mnemonics(exe, start, start + text_end);
	// An empty or nearly empty disassembly would pass the loop below without checking anything.
	EXPECT_GT(used.size(), 10u);
	for (const std::string &m : used) {
		// objdump adds an operand-size suffix where the operands leave it open.
		std::string bare = m.substr(0, m.size() - 1);
		// "addw" passes because dropping the w leaves "add", which is listed. "cmovl" fails, since
		// neither it nor "cmov" is.
		bool sized = std::string("bwl").find(m.back()) != std::string::npos;
		EXPECT_TRUE(i386.count(m) || (sized && i386.count(bare)))
		    << m << " is not a 386 instruction";
	}
}

} // namespace
