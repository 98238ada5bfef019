#include "machine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "pcdefs.h"

namespace harness
{

const std::vector<SpeedModel> &speed_models()
{
	static const std::vector<SpeedModel> models = {
		{ Speed::sx16, "386sx16", "386SX-16", 3000 },
		{ Speed::dx2_66, "486dx2-66", "486DX2-66", 25000 },
		{ Speed::ports_only, "ports", "port-only", 0 },
	};
	return models;
}

const SpeedModel &speed_model(Speed s)
{
	for (const SpeedModel &m : speed_models())
		if (m.speed == s)
			return m;
	throw std::logic_error("unknown speed");
}

std::optional<Speed> parse_speed(const std::string &name)
{
	for (const SpeedModel &m : speed_models())
		if (name == m.name)
			return m.speed;
	return std::nullopt;
}

std::string hex16(uint16_t v)
{
	char buf[8];
	std::snprintf(buf, sizeof buf, "%04X", v);
	return buf;
}

std::string where(uint16_t cs, uint16_t ip)
{
	return hex16(cs) + ":" + hex16(ip);
}

const FrameSpan *RunResult::frame(uint64_t f) const
{
	auto it = std::upper_bound(frames.begin(), frames.end(), f,
	                           [](uint64_t v, const FrameSpan &s) { return v < s.first; });
	if (it == frames.begin())
		return nullptr;
	--it;
	return f < it->first + it->count ? &*it : nullptr;
}

uint64_t RunResult::frame_count() const
{
	return frames.empty() ? 0 : frames.back().first + frames.back().count;
}

std::vector<uint8_t> RunResult::frame_rgb(const FrameSpan &span) const
{
	return simpc::screen_rgb(snapshots.at(span.snapshot).data(), span.dac);
}

namespace
{

constexpr uint32_t kMemoryTop = 0x100000;
constexpr uint32_t kVideoBase = VGA_MEMORY_SEGMENT * 16u;
constexpr uint32_t kVectorBytes = 0x400;
constexpr uint16_t kStubSegment = 0xF000; // every vector points at an IRET here
constexpr uint64_t kNever = ~0ull;        // an end address emulation never reaches
constexpr unsigned kMaxTail = 126;        // command tail characters before the CR

class Emulator
{
      public:
	Emulator(simpc::Pc &pc, const RunConfig &config) : pc_(pc), config_(config)
	{
		const SpeedModel &m = speed_model(config.speed);
		ps_per_instruction_ =
		    m.instructions_per_ms ? 1000000000ull / m.instructions_per_ms : 0;
		if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK)
			throw std::runtime_error("cannot open a 16-bit x86 emulator");
	}
	~Emulator()
	{
		uc_close(uc_);
	}
	Emulator(const Emulator &) = delete;
	Emulator &operator=(const Emulator &) = delete;

	RunResult run(const MzFile &mz);

      private:
	void load(const MzFile &mz);
	void add_hooks();
	void stop(Stop why, const std::string &message);
	void catch_up_frames();
	void note_write(std::vector<WriteRange> &ranges, uint64_t address, int size);
	bool rep_closing_check(uint64_t address);
	void interrupt(uint32_t intno);
	bool int21(InterruptCall &call);
	bool int10(InterruptCall &call);

	uint16_t reg(int r)
	{
		uint16_t v = 0;
		uc_reg_read(uc_, r, &v);
		return v;
	}
	void set_reg(int r, uint16_t v)
	{
		uc_reg_write(uc_, r, &v);
	}
	void write(uint32_t linear, const void *p, size_t n)
	{
		uc_mem_write(uc_, linear, p, n);
	}
	uint16_t cs()
	{
		return reg(UC_X86_REG_CS);
	}
	// The hooks see linear addresses; IP is what a person reading the map wants.
	uint16_t ip_of(uint64_t linear, uint16_t cs)
	{
		return static_cast<uint16_t>(linear - cs * 16u);
	}

	static void on_code(uc_engine *, uint64_t address, uint32_t, void *self);
	static uint32_t on_in(uc_engine *, uint32_t port, int size, void *self);
	static void on_out(uc_engine *, uint32_t port, int size, uint32_t value, void *self);
	static void on_interrupt(uc_engine *, uint32_t intno, void *self);
	static bool on_invalid(uc_engine *, void *self);
	static void on_outside_write(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t,
	                             void *self);
	static void on_image_write(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t,
	                           void *self);

	simpc::Pc &pc_;
	RunConfig config_;
	uc_engine *uc_ = nullptr;
	RunResult result_;
	bool stopped_ = false;

	uint64_t ps_per_instruction_ = 0, ps_carry_ = 0;
	uint64_t last_pc_ = kNever;
	std::unordered_map<uint64_t, int> rep_kind_; // 0 none, 1 counts in CX, 2 in ECX

	uint64_t next_frame_ = 0, next_frame_ns_ = 0;
	bool vram_dirty_ = true;
	std::array<uint8_t, kVectorBytes> vectors_{};
};

void Emulator::stop(Stop why, const std::string &message)
{
	if (!stopped_) {
		stopped_ = true;
		result_.stop = why;
		result_.error = message;
	}
	uc_emu_stop(uc_);
}

// Every frame whose start has passed shows the state as it is now: state
// changes only through the hooks, and each hook catches up first.
void Emulator::catch_up_frames()
{
	uint64_t now = pc_.now();
	if (now < next_frame_ns_)
		return;
	uint64_t last = pc_.frame_at(now);
	if (vram_dirty_) {
		const uint8_t *v = pc_.video_memory();
		result_.snapshots.emplace_back(v, v + simpc::kScreenPixels);
		vram_dirty_ = false;
	}
	size_t snap = result_.snapshots.size() - 1;
	uint64_t count = last - next_frame_ + 1;
	std::vector<FrameSpan> &f = result_.frames;
	if (!f.empty() && f.back().snapshot == snap && f.back().mode == pc_.video_mode() &&
	    f.back().dac == pc_.dac())
		f.back().count += count;
	else
		f.push_back({ next_frame_, count, pc_.video_mode(), pc_.dac(), snap });
	next_frame_ = last + 1;
	next_frame_ns_ = next_frame_ * pc_.timing().frame_ns();
}

void Emulator::note_write(std::vector<WriteRange> &ranges, uint64_t address, int size)
{
	uint32_t a = static_cast<uint32_t>(address), e = a + static_cast<uint32_t>(size);
	if (!ranges.empty()) {
		WriteRange &r = ranges.back();
		if (a >= r.begin && a <= r.end) {
			r.end = std::max(r.end, e);
			r.last_ns = pc_.now();
			return;
		}
	}
	uint16_t seg = cs();
	ranges.push_back({ a, e, pc_.now(), pc_.now(), seg, ip_of(last_pc_, seg) });
}

// Unicorn runs the code hook once more for a REP string instruction as it
// finds its count at zero; that is not an iteration.
bool Emulator::rep_closing_check(uint64_t address)
{
	auto it = rep_kind_.find(address);
	if (it == rep_kind_.end()) {
		uint8_t bytes[15] = {};
		uc_mem_read(uc_, address, bytes, sizeof bytes);
		bool rep = false, addr32 = false;
		size_t i = 0;
		for (; i < sizeof bytes; i++) {
			uint8_t b = bytes[i];
			if (b == 0xF2 || b == 0xF3)
				rep = true;
			else if (b == 0x67)
				addr32 = true;
			else if (!(b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 ||
			           b == 0x65 || b == 0x66 || b == 0xF0))
				break;
		}
		uint8_t op = i < sizeof bytes ? bytes[i] : 0;
		bool string_op = (op >= 0x6C && op <= 0x6F) || (op >= 0xA4 && op <= 0xA7) ||
		                 (op >= 0xAA && op <= 0xAF);
		it = rep_kind_.emplace(address, rep && string_op ? (addr32 ? 2 : 1) : 0).first;
	}
	if (it->second == 0)
		return false;
	uint32_t count = 0;
	uc_reg_read(uc_, it->second == 2 ? UC_X86_REG_ECX : UC_X86_REG_CX, &count);
	return (it->second == 2 ? count : count & 0xFFFF) == 0;
}

void Emulator::on_code(uc_engine *, uint64_t address, uint32_t, void *self)
{
	auto *e = static_cast<Emulator *>(self);
	if (address == e->last_pc_ && e->rep_closing_check(address))
		return;
	e->last_pc_ = address;
	if (++e->result_.instructions > e->config_.step_budget) {
		uint16_t seg = e->cs();
		e->stop(Stop::step_budget,
		        "step budget of " + std::to_string(e->config_.step_budget) +
		            " instructions used up at " + where(seg, e->ip_of(address, seg)));
		return;
	}
	e->ps_carry_ += e->ps_per_instruction_;
	e->pc_.advance(e->ps_carry_ / 1000);
	e->ps_carry_ %= 1000;
	e->catch_up_frames();
}

uint32_t Emulator::on_in(uc_engine *, uint32_t port, int size, void *self)
{
	auto *e = static_cast<Emulator *>(self);
	uint16_t seg = e->cs(), ip = e->ip_of(e->last_pc_, seg);
	uint32_t value = 0;
	for (int i = 0; i < size; i++) {
		uint16_t p =
		    static_cast<uint16_t>(port + i); // a wide access is bytes on the ISA bus
		uint64_t ns = e->pc_.now();
		uint8_t b = e->pc_.port_in(p);
		e->result_.ports.push_back({ ns, e->result_.instructions, p, b, false, seg, ip });
		value |= uint32_t(b) << (8 * i);
	}
	return value;
}

void Emulator::on_out(uc_engine *, uint32_t port, int size, uint32_t value, void *self)
{
	auto *e = static_cast<Emulator *>(self);
	uint16_t seg = e->cs(), ip = e->ip_of(e->last_pc_, seg);
	for (int i = 0; i < size; i++) {
		uint16_t p = static_cast<uint16_t>(port + i);
		uint8_t b = static_cast<uint8_t>(value >> (8 * i));
		e->result_.ports.push_back(
		    { e->pc_.now(), e->result_.instructions, p, b, true, seg, ip });
		e->pc_.port_out(p, b);
	}
}

void Emulator::on_outside_write(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t,
                                void *self)
{
	auto *e = static_cast<Emulator *>(self);
	if (address >= kVideoBase && address < kVideoBase + simpc::kVideoSegmentBytes)
		e->vram_dirty_ = true;
	e->note_write(e->result_.outside_writes, address, size);
}

void Emulator::on_image_write(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t,
                              void *self)
{
	auto *e = static_cast<Emulator *>(self);
	e->note_write(e->result_.image_writes, address, size);
}

bool Emulator::on_invalid(uc_engine *, void *self)
{
	auto *e = static_cast<Emulator *>(self);
	uint16_t seg = e->cs();
	uint8_t b[4] = {};
	uc_mem_read(e->uc_, e->last_pc_, b, sizeof b);
	char bytes[32];
	std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
	e->stop(Stop::invalid_instruction, "invalid instruction at " +
	                                       where(seg, e->ip_of(e->last_pc_, seg)) + " (bytes " +
	                                       bytes + ")");
	return false;
}

void Emulator::on_interrupt(uc_engine *, uint32_t intno, void *self)
{
	static_cast<Emulator *>(self)->interrupt(intno);
}

void Emulator::interrupt(uint32_t intno)
{
	uint16_t seg = cs(), ip = ip_of(last_pc_, seg);
	uint8_t op[2] = {};
	uc_mem_read(uc_, last_pc_, op, sizeof op);
	bool software = (op[0] == 0xCD && op[1] == intno) || (op[0] == 0xCC && intno == 3) ||
	                (op[0] == 0xCE && intno == 4);
	if (!software) {
		static const char *names[] = { "divide error",  "debug",    "NMI",
			                       "breakpoint",    "overflow", "bound range",
			                       "invalid opcode" };
		if (intno == 6) {
			on_invalid(uc_, this);
			return;
		}
		std::string name = intno < std::size(names) ? names[intno] : "fault";
		stop(Stop::cpu_fault, "CPU exception " + std::to_string(intno) + " (" + name +
		                          ") at " + where(seg, ip));
		return;
	}

	InterruptCall call{ pc_.now(),
		            result_.instructions,
		            static_cast<uint8_t>(intno),
		            reg(UC_X86_REG_AX),
		            reg(UC_X86_REG_BX),
		            reg(UC_X86_REG_CX),
		            reg(UC_X86_REG_DX),
		            seg,
		            ip,
		            0 };
	bool handled = intno == INT_VIDEO ? int10(call) : intno == INT_DOS ? int21(call) : false;
	call.ax_after = reg(UC_X86_REG_AX);
	result_.interrupts.push_back(call);
	if (!handled && !stopped_) {
		char what[64];
		if (intno == INT_VIDEO || intno == INT_DOS)
			std::snprintf(what, sizeof what, "INT %02Xh function %02Xh", intno,
			              call.ax >> 8);
		else
			std::snprintf(what, sizeof what, "INT %02Xh", intno);
		stop(Stop::unsupported_interrupt,
		     std::string("unsupported ") + what + " at " + where(seg, ip));
	}
}

bool Emulator::int10(InterruptCall &call)
{
	switch (call.ax >> 8) {
	case BIOS_SET_MODE:
		pc_.set_video_mode(static_cast<uint8_t>(call.ax));
		vram_dirty_ = true;
		return true;
	case BIOS_SET_CURSOR_SHAPE:
		pc_.set_cursor_shape(call.cx);
		return true;
	default:
		return false;
	}
}

bool Emulator::int21(InterruptCall &call)
{
	switch (call.ax >> 8) {
	case DOS_DIRECT_INPUT: {
		std::optional<uint8_t> ch = pc_.read_char();
		if (!ch) {
			stop(Stop::no_key, "INT 21h function 07h at " + where(call.cs, call.ip) +
			                       " waits for a key and none is scheduled");
			return true;
		}
		catch_up_frames(); // the frames spent waiting showed what was there before
		result_.key_read_ns = pc_.now();
		result_.screen_at_key = pc_.screen_rgb();
		set_reg(UC_X86_REG_AL, *ch);
		if (config_.dac_on_key)
			pc_.set_dac(*config_.dac_on_key);
		return true;
	}
	case DOS_TERMINATE: {
		uint8_t code = static_cast<uint8_t>(call.ax);
		pc_.terminate(code);
		result_.return_code = code;
		stop(Stop::exited, "");
		return true;
	}
	default:
		return false;
	}
}

void Emulator::load(const MzFile &mz)
{
	const MzHeader &h = mz.header;
	uint16_t psp = config_.psp_segment;
	if (psp < 0x0080 || psp >= VGA_MEMORY_SEGMENT - kPspParas)
		throw std::invalid_argument("PSP segment " + hex16(psp) + " is not free memory");
	if (config_.arguments.size() > kMaxTail - 1)
		throw LoadError("arguments are " + std::to_string(config_.arguments.size()) +
		                " characters; a command tail holds " +
		                std::to_string(kMaxTail - 1) + " after its leading blank");

	uint32_t request = static_cast<uint32_t>(mz.load_module.size()) + h.min_alloc * 16u;
	if (request > kConventionalBytes)
		throw LoadError("the program asks for " + std::to_string(request) +
		                " bytes (load module and minimum allocation), more than 640 KiB");
	uint32_t free_paras = VGA_MEMORY_SEGMENT - psp;
	uint32_t need = kPspParas + mz.load_paras() + h.min_alloc;
	if (need > free_paras)
		throw LoadError("the program needs " + std::to_string(need * 16) +
		                " bytes but only " + std::to_string(free_paras * 16) +
		                " are free above segment " + hex16(psp));
	uint32_t given = std::min(
	    free_paras, std::max(need, kPspParas + mz.load_paras() + uint32_t(h.max_alloc)));

	Layout &l = result_.layout;
	l.psp_segment = psp;
	l.env_segment = static_cast<uint16_t>(psp - 0x10);
	l.load_segment = static_cast<uint16_t>(psp + kPspParas);
	l.image_begin = l.load_segment * 16u;
	l.image_end = l.image_begin + static_cast<uint32_t>(mz.load_module.size());
	l.block_end = (psp + given) * 16u;
	l.requested_bytes = request;
	l.cs = static_cast<uint16_t>(l.load_segment + h.cs);
	l.ip = h.ip;
	l.ss = static_cast<uint16_t>(l.load_segment + h.ss);
	l.sp = h.sp;

	if (uc_mem_map(uc_, 0, kVideoBase, UC_PROT_ALL) != UC_ERR_OK ||
	    uc_mem_map_ptr(uc_, kVideoBase, simpc::kVideoSegmentBytes, UC_PROT_ALL,
	                   pc_.video_memory()) != UC_ERR_OK ||
	    uc_mem_map(uc_, kVideoBase + simpc::kVideoSegmentBytes,
	               kMemoryTop - kVideoBase - simpc::kVideoSegmentBytes,
	               UC_PROT_ALL) != UC_ERR_OK)
		throw std::runtime_error("cannot map the emulated PC's memory");

	// Vectors to one IRET each; the hooks answer before any is taken.
	for (unsigned v = 0; v < 256; v++) {
		uint16_t far_ptr[2] = { static_cast<uint16_t>(v), kStubSegment };
		std::memcpy(&vectors_[v * 4], far_ptr, 4);
	}
	write(0, vectors_.data(), vectors_.size());
	std::vector<uint8_t> irets(256, 0xCF);
	write(kStubSegment * 16u, irets.data(), irets.size());

	const char env[] = "COMSPEC=C:\\COMMAND.COM\0\0\1\0C:\\SPLASH.EXE";
	write(l.env_segment * 16u, env, sizeof env);

	std::array<uint8_t, 256> p{};
	p[0x00] = 0xCD; // INT 20h
	p[0x01] = 0x20;
	uint16_t top = static_cast<uint16_t>(psp + given);
	std::memcpy(&p[0x02], &top, 2);
	std::memcpy(&p[0x0A], &vectors_[0x22 * 4], 12); // INT 22h..24h as the parent left them
	std::memcpy(&p[0x16], &psp, 2);                 // the shell is its own parent
	const uint8_t handles[20] = { 1,    1,    1,    0,    2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
		                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
	std::memcpy(&p[0x18], handles, sizeof handles);
	std::memcpy(&p[0x2C], &l.env_segment, 2);
	p[0x32] = 20;
	uint16_t jft[2] = { 0x18, psp };
	std::memcpy(&p[0x34], jft, 4);
	p[0x50] = 0xCD; // INT 21h, RETF
	p[0x51] = 0x21;
	p[0x52] = 0xCB;
	for (int fcb : { 0x5C, 0x6C })
		std::memset(&p[fcb + 1], ' ', 11);
	std::string tail = config_.arguments.empty() ? "" : " " + config_.arguments;
	p[0x80] = static_cast<uint8_t>(tail.size());
	std::memcpy(&p[0x81], tail.data(), tail.size());
	p[0x81 + tail.size()] = '\r';
	write(psp * 16u, p.data(), p.size());

	std::vector<uint8_t> image = mz.load_module;
	for (const Relocation &r : mz.relocations) {
		size_t at = r.segment * 16u + r.offset;
		uint16_t w = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
		w = static_cast<uint16_t>(w + l.load_segment);
		image[at] = static_cast<uint8_t>(w);
		image[at + 1] = static_cast<uint8_t>(w >> 8);
	}
	write(l.image_begin, image.data(), image.size());

	set_reg(UC_X86_REG_CS, l.cs);
	set_reg(UC_X86_REG_SS, l.ss);
	set_reg(UC_X86_REG_SP, l.sp);
	set_reg(UC_X86_REG_DS, psp);
	set_reg(UC_X86_REG_ES, psp);
	set_reg(UC_X86_REG_DX, psp);
	uint32_t flags = 0x0202; // interrupts enabled
	uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
}

void Emulator::add_hooks()
{
	uc_hook h;
	const Layout &l = result_.layout;
	bool ok =
	    uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void *>(on_code), this, 1, 0) ==
	        UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void *>(on_in), this, 1, 0,
	                UC_X86_INS_IN) == UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void *>(on_out), this, 1, 0,
	                UC_X86_INS_OUT) == UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), this, 1,
	                0) == UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void *>(on_invalid), this,
	                1, 0) == UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_outside_write),
	                this, 0, l.psp_segment * 16ull + 0xFF) == UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_outside_write),
	                this, l.block_end, kMemoryTop - 1) == UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_image_write), this,
	                l.image_begin, l.image_end - 1) == UC_ERR_OK;
	if (!ok)
		throw std::runtime_error("cannot hook the emulator");
}

RunResult Emulator::run(const MzFile &mz)
{
	load(mz);
	add_hooks();
	// Unicorn's start address is linear too: it takes CS's base back off to find IP.
	uc_err err = uc_emu_start(uc_, result_.layout.cs * 16ull + result_.layout.ip, kNever, 0, 0);
	if (!stopped_) {
		uint16_t seg = cs();
		std::string at = where(seg, ip_of(last_pc_, seg));
		if (err == UC_ERR_INSN_INVALID)
			stop(Stop::invalid_instruction, "invalid instruction at " + at);
		else if (err != UC_ERR_OK)
			stop(Stop::cpu_fault, std::string(uc_strerror(err)) + " at " + at);
		else
			stop(Stop::cpu_fault, "emulation ended at " + at + " without INT 21h/4Ch");
	}
	catch_up_frames();
	result_.end_ns = pc_.now();
	std::array<uint8_t, kVectorBytes> after{};
	uc_mem_read(uc_, 0, after.data(), after.size());
	result_.vectors_unchanged = after == vectors_;
	return std::move(result_);
}

} // namespace

RunResult run_exe(simpc::Pc &pc, const std::vector<uint8_t> &file, const RunConfig &config)
{
	MzFile mz = parse_mz(file);
	Emulator e(pc, config);
	return e.run(mz);
}

} // namespace harness
