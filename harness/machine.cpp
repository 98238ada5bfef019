// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>

#include "clock_table.h"
#include "frames.h"
#include "hex.h"
#include "pcdefs.h"
#include "rep_count.h"
#include "services.h"

namespace harness
{

namespace
{

using common::where;

constexpr uint32_t kVideoBase = VGA_MEMORY_SEGMENT * PARAGRAPH_BYTES;
constexpr uint16_t kStubSegment = 0xF000; // every vector points at an IRET here, or a handler
constexpr uint64_t kNever = ~0ull;        // an end address emulation never reaches
constexpr uint8_t kOpIret = 0xCF;

// INT 08h as a BIOS serves it, at F000:0100 (its cost: kTimerHandlerInstructions):
// the tick counted in the BIOS data area (0000:046C) and checked for midnight
// (1800B0h ticks a day, then a flag at 0470h),
// INT 1Ch called through its vector (PUSHF, CALL FAR: the default handler's IRET),
// and the EOI to the PIC. DS = 0 throughout, so the vectors and the data area are
// reached alike.
constexpr uint16_t kTimerHandler = 0x0100;
const std::vector<uint8_t> kTimerHandlerCode = {
	0x1E,                               // push ds
	0x50,                               // push ax
	0x31, 0xC0,                         // xor ax, ax
	0x8E, 0xD8,                         // mov ds, ax
	0xFF, 0x06, 0x6C, 0x04,             // inc word [046Ch]
	0x75, 0x04,                         // jnz +4
	0xFF, 0x06, 0x6E, 0x04,             // inc word [046Eh]
	0x83, 0x3E, 0x6E, 0x04, 0x18,       // cmp word [046Eh], 18h
	0x75, 0x13,                         // jne chain
	0x81, 0x3E, 0x6C, 0x04, 0xB0, 0x00, // cmp word [046Ch], 0B0h
	0x75, 0x0B,                         // jne chain
	0xA3, 0x6C, 0x04,                   // mov [046Ch], ax
	0xA3, 0x6E, 0x04,                   // mov [046Eh], ax
	0xC6, 0x06, 0x70, 0x04, 0x01,       // mov byte [0470h], 1
	0x9C,                               // chain: pushf
	0xFF, 0x1E, 0x70, 0x00,             // call far [0070h], the INT 1Ch vector
	0xB0, 0x20,                         // mov al, PIC_EOI
	0xE6, 0x20,                         // out PIC_COMMAND, al
	0x58,                               // pop ax
	0x1F,                               // pop ds
	0xCF,                               // iret
};

// INT 09h, at F000:0140 (kKeyboardHandlerInstructions): the scan code read
// and the EOI. Translating and queueing the key are the simulated PC's.
constexpr uint16_t kKeyboardHandler = 0x0140;
const std::vector<uint8_t> kKeyboardHandlerCode = {
	0x50,       // push ax
	0xE4, 0x60, // in al, KEYBOARD_DATA
	0xB0, 0x20, // mov al, PIC_EOI
	0xE6, 0x20, // out PIC_COMMAND, al
	0x58,       // pop ax
	0xCF,       // iret
};

class Emulator
{
      public:
	Emulator(simpc::Pc &pc, const RunConfig &config)
	    : pc_(pc), config_(config), frames_(pc, result_)
	{
		const SpeedModel &model = speed_model(config.speed);
		ps_per_instruction_ = model.ps_per_instruction();
		ps_per_clock_ = model.ps_per_clock();
		if (pc.timing().in_ns != model.timing().in_ns ||
		    pc.timing().out_ns != model.timing().out_ns)
			throw std::invalid_argument(
			    "the simulated PC's port costs are not those of " + config.speed +
			    ": make it with its timing()");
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
	void note_write(std::vector<WriteRange> &ranges, uint64_t address, int size);
	PortRecord port_record(uint16_t port, uint8_t value, bool is_write);
	void interrupt(uint32_t intno);
	void serve(InterruptCall &call);
	void count_instruction(uint64_t ps);
	uint64_t instruction_ps(uint64_t address, bool first);
	struct Request {
		uint8_t vector;
		uint64_t at_ns; // when it was raised
	};
	std::optional<Request> pending() const;
	void enter_irq(uint8_t vector);
	void irqs_during_service();
	void next_irq(uint8_t vector);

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
	uint32_t eflags() const
	{
		uint32_t v = 0;
		uc_reg_read(uc_, UC_X86_REG_EFLAGS, &v);
		return v;
	}
	void set_eflags(uint32_t v)
	{
		uc_reg_write(uc_, UC_X86_REG_EFLAGS, &v);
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
		return static_cast<uint16_t>(linear - cs * PARAGRAPH_BYTES);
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
	FrameRecorder frames_;
	RepCount rep_;
	bool stopped_ = false;

	uint64_t ps_per_instruction_ = 0, ps_carry_ = 0;
	uint64_t ps_per_clock_ = 0; // the clock-table model's; 0 for one cost an instruction
	std::optional<uint64_t> jump_fallthrough_; // after a conditional jump: where not taken
	uint64_t last_pc_ = kNever;

	// Hardware interrupts: the next tick, the key presses still to come.
	uint64_t next_tick_ns_ = kNever;
	std::deque<uint64_t> key_irqs_;
	std::optional<uint8_t> irq_to_enter_; // emulation stopped to take it
	std::optional<size_t> in_handler_;    // the record of the handler running
	uint8_t vectors_[IVT_BYTES] = {};
	std::unique_ptr<CpuModel> cpu_model_;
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

void Emulator::on_code(uc_engine *, uint64_t address, uint32_t, void *self)
{
	auto *e = static_cast<Emulator *>(self);
	if (address == e->last_pc_ && e->rep_.is_closing_check(e->uc_, address))
		return;
	if (e->in_handler_ && e->cs() != kStubSegment) { // back from its IRET
		e->result_.irqs[*e->in_handler_].end_ns = e->pc_.now();
		e->in_handler_.reset();
	}
	if (!e->in_handler_) {
		// Taken before this instruction, or this iteration of a string instruction,
		// which runs after the handler's IRET.
		std::optional<Request> q = e->pending();
		if (q && (e->eflags() & FLAGS_IF)) {
			e->irq_to_enter_ = q->vector;
			uc_emu_stop(e->uc_);
			return;
		}
	}
	const bool first = address != e->last_pc_;
	e->last_pc_ = address;
	if (e->in_handler_)
		e->result_.irqs[*e->in_handler_].instructions++;
	if (++e->result_.instructions > e->config_.step_budget) {
		uint16_t seg = e->cs();
		e->stop(Stop::step_budget,
		        "step budget of " + std::to_string(e->config_.step_budget) +
		            " instructions used up at " + where(seg, e->ip_of(address, seg)));
		return;
	}
	e->count_instruction(e->instruction_ps(address, first));
}

// One instruction's time: the one cost, or its clocks from the table.
uint64_t Emulator::instruction_ps(uint64_t address, bool first)
{
	if (!ps_per_clock_)
		return ps_per_instruction_;
	uint8_t code[16] = {};
	uc_mem_read(uc_, address, code, sizeof code);
	InstructionClocks c = instruction_clocks(code, sizeof code, first);
	if (jump_fallthrough_ && address != *jump_fallthrough_)
		c.clocks += kJumpTakenClocks; // the jump before this one was taken
	jump_fallthrough_.reset();
	if (c.jump_length)
		jump_fallthrough_ = address + c.jump_length;
	return c.clocks * ps_per_clock_;
}

// One instruction's time on the clock.
void Emulator::count_instruction(uint64_t ps)
{
	ps_carry_ += ps;
	pc_.advance(ps_carry_ / 1000);
	ps_carry_ %= 1000;
	frames_.catch_up();
}

// The interrupt the PIC has raised by now, IRQ0 first, as the PIC ranks them.
std::optional<Emulator::Request> Emulator::pending() const
{
	uint64_t now = pc_.now();
	if (next_tick_ns_ <= now)
		return Request{ INT_TIMER, next_tick_ns_ };
	if (!key_irqs_.empty() && key_irqs_.front() <= now)
		return Request{ INT_KEYBOARD, key_irqs_.front() };
	return std::nullopt;
}

void Emulator::next_irq(uint8_t vector)
{
	if (vector == INT_TIMER)
		next_tick_ns_ += pc_.timing().tick_ns;
	else
		key_irqs_.pop_front();
}

// What the CPU does to take a hardware interrupt: FLAGS, CS and IP pushed, IF and TF
// cleared, CS:IP from the vector table. The entry costs one instruction's time.
void Emulator::enter_irq(uint8_t vector)
{
	next_irq(vector);
	cpu_model_->interrupted();
	// Stopped from a hook, Unicorn's EIP is the linear address of the instruction
	// the hook came before, which has not run.
	uint32_t eip = 0;
	uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
	if (jump_fallthrough_ && eip != *jump_fallthrough_) // a jump taken just before
		count_instruction(kJumpTakenClocks * ps_per_clock_);
	jump_fallthrough_.reset();
	uint16_t seg = cs(), ip = ip_of(eip, seg), sp = reg(UC_X86_REG_SP), ss = reg(UC_X86_REG_SS);
	uint32_t flags = eflags();
	uint16_t frame[3] = { ip, seg, static_cast<uint16_t>(flags) };
	sp = static_cast<uint16_t>(sp - sizeof frame);
	write(ss * PARAGRAPH_BYTES + sp, frame, sizeof frame);
	set_reg(UC_X86_REG_SP, sp);
	constexpr uint32_t kTrapFlag = 0x0100;
	set_eflags(flags & ~(FLAGS_IF | kTrapFlag));
	uint16_t target[2] = {};
	uc_mem_read(uc_, vector * 4u, target, sizeof target);
	set_reg(UC_X86_REG_CS, target[1]);
	set_reg(UC_X86_REG_IP, target[0]);

	result_.irqs.push_back(
	    { vector, pc_.now(), 0, result_.instructions, 1, 0, seg, ip, false });
	in_handler_ = result_.irqs.size() - 1;
	result_.instructions++;
	count_instruction(ps_per_clock_ ? kInterruptEntryClocks * ps_per_clock_
	                                : ps_per_instruction_);
}

// Interrupts that fell due while a service ran were taken inside it, with interrupts
// enabled as BIOS and DOS keep them: the time is the service's, a key wait's.
void Emulator::irqs_during_service()
{
	while (std::optional<Request> q = pending()) {
		uint16_t seg = cs();
		result_.irqs.push_back({ q->vector, q->at_ns, q->at_ns, result_.instructions, 0, 0,
		                         seg, ip_of(last_pc_, seg), true });
		next_irq(q->vector);
	}
}

// Before the access: the hardware is sampled at the time it starts.
PortRecord Emulator::port_record(uint16_t port, uint8_t value, bool is_write)
{
	uint16_t seg = cs();
	PortRecord r{};
	r.ns = pc_.now();
	r.port = port;
	r.value = value;
	r.is_write = is_write;
	r.instruction = result_.instructions;
	r.cs = seg;
	r.ip = ip_of(last_pc_, seg);
	r.interrupts_enabled = (eflags() & FLAGS_IF) != 0;
	return r;
}

uint32_t Emulator::on_in(uc_engine *, uint32_t port, int size, void *self)
{
	auto *e = static_cast<Emulator *>(self);
	uint32_t value = 0;
	for (int i = 0; i < size; i++) {
		uint16_t p =
		    static_cast<uint16_t>(port + i); // a wide access is bytes on the ISA bus
		PortRecord r = e->port_record(p, 0, false);
		r.value = e->pc_.port_in(p);
		if (e->in_handler_)
			e->result_.irqs[*e->in_handler_].port_accesses++;
		else
			e->result_.ports.push_back(r);
		value |= uint32_t(r.value) << (8 * i);
	}
	return value;
}

void Emulator::on_out(uc_engine *, uint32_t port, int size, uint32_t value, void *self)
{
	auto *e = static_cast<Emulator *>(self);
	for (int i = 0; i < size; i++) {
		uint16_t p = static_cast<uint16_t>(port + i);
		uint8_t b = static_cast<uint8_t>(value >> (8 * i));
		if (e->in_handler_)
			e->result_.irqs[*e->in_handler_].port_accesses++;
		else
			e->result_.ports.push_back(e->port_record(p, b, true));
		e->pc_.port_out(p, b);
	}
}

void Emulator::on_outside_write(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t,
                                void *self)
{
	auto *e = static_cast<Emulator *>(self);
	if (address >= kVideoBase && address < kVideoBase + SEGMENT_BYTES)
		e->frames_.video_changed();
	if (e->in_handler_)
		return; // the BIOS's own data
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
	std::string bytes;
	for (uint8_t v : b)
		bytes += (bytes.empty() ? "" : " ") + common::hex(v, 2);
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
	constexpr uint8_t kOpInt = 0xCD, kOpInt3 = 0xCC, kOpInto = 0xCE;
	constexpr uint32_t kInvalidOpcode = 6;
	uint16_t seg = cs(), ip = ip_of(last_pc_, seg);
	uint8_t op[2] = {};
	uc_mem_read(uc_, last_pc_, op, sizeof op);
	bool software = (op[0] == kOpInt && op[1] == intno) || (op[0] == kOpInt3 && intno == 3) ||
	                (op[0] == kOpInto && intno == 4);
	if (!software) {
		static const char *names[] = { "divide error",  "debug",    "NMI",
			                       "breakpoint",    "overflow", "bound range",
			                       "invalid opcode" };
		if (intno == kInvalidOpcode) {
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
		            static_cast<uint16_t>(eflags()),
		            seg,
		            ip,
		            0,
		            0 };
	uc_reg_read(uc_, UC_X86_REG_ESP, &call.esp);
	if (result_.interrupts.empty()) {
		const Layout &l = result_.layout;
		result_.past_image_at_first_call.resize(l.block_end - l.image_end);
		uc_mem_read(uc_, l.image_end, result_.past_image_at_first_call.data(),
		            result_.past_image_at_first_call.size());
	}
	serve(call);
	if (result_.interrupts.empty() && config_.scribble_at_first_call) {
		const RunConfig::Scribble &sc = *config_.scribble_at_first_call;
		std::vector<uint8_t> bytes(sc.end - sc.begin, sc.value);
		write(result_.layout.cs * PARAGRAPH_BYTES + sc.begin, bytes.data(), bytes.size());
	}
	call.ax_after = reg(UC_X86_REG_AX);
	result_.interrupts.push_back(call);
	irqs_during_service();
}

// The simulated PC does the service; what the emulator adds is its own record.
void Emulator::serve(InterruptCall &call)
{
	biosregs r{};
	r.ax = call.ax;
	r.bx = call.bx;
	r.cx = call.cx;
	r.dx = call.dx;
	auto read_memory = [this](uint32_t linear) {
		uint8_t byte = 0;
		uc_mem_read(uc_, linear, &byte, 1);
		return byte;
	};
	simpc::Served served =
	    simpc::serve_interrupt(pc_, call.vector, r, reg(UC_X86_REG_DS), read_memory);
	set_reg(UC_X86_REG_AX, r.ax);
	set_reg(UC_X86_REG_BX, r.bx);
	set_reg(UC_X86_REG_CX, r.cx);
	set_reg(UC_X86_REG_DX, r.dx);
	std::string name = simpc::service_name(call.vector, r);
	switch (served) {
	case simpc::Served::mode_set:
		frames_.video_changed();
		break;
	case simpc::Served::cursor_set:
		break;
	case simpc::Served::hung:
		stop(Stop::hung, name + " at " + where(call.cs, call.ip) +
		                     " would never return: " + simpc::hang_reason(pc_, r));
		return;
	case simpc::Served::key_read:
		frames_.catch_up(); // the frames spent waiting showed what was there before
		result_.key_read_ns = pc_.now();
		result_.screen_at_key = pc_.screen_rgb();
		if (config_.dac_on_key)
			pc_.set_dac(*config_.dac_on_key);
		break;
	case simpc::Served::printed: // the text is taken from the PC once, at the end
		break;
	case simpc::Served::bad_string:
		stop(Stop::unsupported_interrupt,
		     name + " at " + where(call.cs, call.ip) + ": no '$' ends the text at DS:DX");
		break;
	case simpc::Served::no_key:
		stop(Stop::no_key, name + " at " + where(call.cs, call.ip) +
		                       " waits for a key and none is scheduled");
		break;
	case simpc::Served::exited:
		result_.return_code = pc_.return_code();
		stop(Stop::exited, "");
		break;
	case simpc::Served::unsupported:
		stop(Stop::unsupported_interrupt,
		     "unsupported " + name + " at " + where(call.cs, call.ip));
		return;
	}
	if (config_.services_set_df)
		set_eflags(eflags() | FLAGS_DF);
	if (config_.services_set_fs_gs) {
		set_reg(UC_X86_REG_FS, *config_.services_set_fs_gs);
		set_reg(UC_X86_REG_GS, *config_.services_set_fs_gs);
	}
}

void Emulator::load(const MzFile &mz)
{
	// Vectors to one IRET each; the hooks answer before any is taken.
	for (unsigned v = 0; v < IVT_BYTES / 4; v++) {
		uint16_t far_ptr[2] = { static_cast<uint16_t>(v), kStubSegment };
		std::memcpy(&vectors_[v * 4], far_ptr, 4);
	}
	for (auto [v, ip] : { std::pair{ INT_TIMER, kTimerHandler },
	                      std::pair{ INT_KEYBOARD, kKeyboardHandler } }) {
		uint16_t far_ptr[2] = { ip, kStubSegment };
		std::memcpy(&vectors_[v * 4], far_ptr, 4);
	}
	LoadedProgram program = load_program(mz, config_.psp_segment, config_.arguments, vectors_);
	result_.layout = program.layout;
	const Layout &l = result_.layout;

	if (uc_mem_map(uc_, 0, kVideoBase, UC_PROT_ALL) != UC_ERR_OK ||
	    uc_mem_map_ptr(uc_, kVideoBase, SEGMENT_BYTES, UC_PROT_ALL, pc_.video_memory()) !=
	        UC_ERR_OK ||
	    uc_mem_map(uc_, kVideoBase + SEGMENT_BYTES,
	               REAL_MODE_BYTES - kVideoBase - SEGMENT_BYTES, UC_PROT_ALL) != UC_ERR_OK)
		throw std::runtime_error("cannot map the emulated PC's memory");

	write(0, vectors_, sizeof vectors_);
	std::vector<uint8_t> irets(IVT_BYTES / 4, kOpIret);
	write(kStubSegment * PARAGRAPH_BYTES, irets.data(), irets.size());
	write(kStubSegment * PARAGRAPH_BYTES + kTimerHandler, kTimerHandlerCode.data(),
	      kTimerHandlerCode.size());
	write(kStubSegment * PARAGRAPH_BYTES + kKeyboardHandler, kKeyboardHandlerCode.data(),
	      kKeyboardHandlerCode.size());
	if (config_.tick_at)
		next_tick_ns_ = *config_.tick_at % pc_.timing().tick_ns;
	if (config_.keyboard_irq)
		for (uint64_t at : pc_.key_presses())
			key_irqs_.push_back(at);
	if (config_.stale_memory) {
		std::vector<uint8_t> stale(l.block_end - l.image_end, *config_.stale_memory);
		write(l.image_end, stale.data(), stale.size());
	}
	for (const MemoryBlock &b : program.memory)
		write(b.linear, b.bytes.data(), b.bytes.size());

	set_reg(UC_X86_REG_CS, l.cs);
	set_reg(UC_X86_REG_SS, l.ss);
	set_reg(UC_X86_REG_SP, l.sp);
	set_reg(UC_X86_REG_DS, l.psp_segment);
	set_reg(UC_X86_REG_ES, l.psp_segment);
	set_reg(UC_X86_REG_DX, l.psp_segment);
	set_eflags(config_.entry_flags);
	// The 16-bit values above, with whatever the high halves held before.
	static const int wide[] = {
		UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
		UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI
	};
	for (size_t n = 0; n < std::size(wide); n++) {
		uint32_t v = 0;
		uc_reg_read(uc_, wide[n], &v);
		v = (v & 0xFFFF) | uint32_t(config_.entry_high_halves[n]) << 16;
		uc_reg_write(uc_, wide[n], &v);
	}
	set_reg(UC_X86_REG_FS, config_.entry_fs);
	set_reg(UC_X86_REG_GS, config_.entry_gs);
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
	                this, 0, l.psp_segment * uint64_t(PARAGRAPH_BYTES) + DOS_PSP_BYTES - 1) ==
	        UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_outside_write),
	                this, l.block_end, REAL_MODE_BYTES - 1) == UC_ERR_OK &&
	    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_image_write), this,
	                l.image_begin, l.image_end - 1) == UC_ERR_OK;
	if (!ok)
		throw std::runtime_error("cannot hook the emulator");
	cpu_model_ = std::make_unique<CpuModel>(
	    uc_, config_.cpu, [this](const std::string &m) { stop(Stop::invalid_instruction, m); });
}

RunResult Emulator::run(const MzFile &mz)
{
	load(mz);
	add_hooks();
	// Unicorn's start address is linear too: it takes CS's base back off to find IP.
	uint64_t start = result_.layout.cs * uint64_t(PARAGRAPH_BYTES) + result_.layout.ip;
	uc_err err;
	for (;;) {
		err = uc_emu_start(uc_, start, kNever, 0, 0);
		if (stopped_ || !irq_to_enter_)
			break;
		enter_irq(*irq_to_enter_);
		irq_to_enter_.reset();
		start = cs() * uint64_t(PARAGRAPH_BYTES) + reg(UC_X86_REG_IP);
	}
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
	frames_.catch_up();
	result_.end_ns = pc_.now();
	result_.console = pc_.console();
	uint8_t after[IVT_BYTES] = {};
	uc_mem_read(uc_, 0, after, sizeof after);
	result_.vectors_unchanged = std::equal(after, after + IVT_BYTES, vectors_);
	uc_mem_read(uc_, BIOS_DATA_SEGMENT * PARAGRAPH_BYTES + BIOS_DATA_TICKS, &result_.bios_ticks,
	            sizeof result_.bios_ticks);
	return std::move(result_);
}

} // namespace

RunResult emulate(simpc::Pc &pc, const std::vector<uint8_t> &file, const RunConfig &config)
{
	MzFile mz = parse_mz(file);
	Emulator e(pc, config);
	return e.run(mz);
}

} // namespace harness
