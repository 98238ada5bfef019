// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DOS_PCDEFS_H
#define DOS_PCDEFS_H

/* VGA registers (I/O ports) and their bits. */
#define VGA_DAC_READ_INDEX  0x3C7 /* next DAC data reads start at this entry */
#define VGA_DAC_WRITE_INDEX 0x3C8 /* next DAC data writes start at this entry */
#define VGA_DAC_DATA        0x3C9 /* red, green, blue; the index steps every third byte */
#define VGA_INPUT_STATUS_1  0x3DA /* colour mode address */
#define VGA_STATUS_VRETRACE 0x08  /* set while the vertical retrace is in progress */

#define VGA_DAC_ENTRIES    256
#define VGA_DAC_BYTES      (VGA_DAC_ENTRIES * 3)
#define VGA_DAC_MAX        63   /* DAC components are 6 bits */
#define VGA_DAC_STATE_READ 0x03 /* port 3C7h read back: the DAC is in read mode */

/* Mode 13h video memory: one byte per pixel, row by row. */
#define VGA_MEMORY_SEGMENT 0xA000
#define VGA_MODE13_WIDTH   320
#define VGA_MODE13_HEIGHT  200
#define VGA_MODE13_PIXELS  (VGA_MODE13_WIDTH * VGA_MODE13_HEIGHT)
#define SEGMENT_BYTES      0x10000 /* what one real-mode segment reaches */

/* Colour text memory: character and attribute words. */
#define TEXT_MEMORY_SEGMENT 0xB800
#define TEXT_COLUMNS        80
#define TEXT_ROWS           25
#define TEXT_BLANK_CELL     0x0720 /* a space, light grey on black: what a mode set leaves */

/* BIOS video services, INT 10h, function in AH. */
#define INT_VIDEO             0x10
#define BIOS_SET_MODE         0x00 /* AL = mode */
#define BIOS_SET_CURSOR_SHAPE 0x01 /* CH = start line, CL = end line, AL = the current mode */
#define BIOS_GET_MODE         0x0F /* AL = mode, AH = columns, BH = page */

#define VIDEO_MODE_TEXT_80X25  0x03
#define VIDEO_MODE_VGA_320X200 0x13
#define CURSOR_SHAPE_HIDDEN    0x2000 /* bit 5 of CH turns the cursor off */
#define CURSOR_SHAPE_UNDERLINE 0x0607 /* what a colour text mode set leaves */

/* DOS services, INT 21h, function in AH. */
#define INT_DOS               0x21
#define DOS_DIRECT_CONSOLE_IO 0x06 /* DL = FFh: read without waiting, ZF set when none */
#define DOS_DIRECT_INPUT      0x07 /* one character, no echo, no Ctrl-C check */
#define DOS_PRINT_STRING      0x09 /* DS:DX = text ending in '$' */
#define DOS_TERMINATE         0x4C /* AL = return code */

/* Real-mode memory and DOS's process structures. */
#define IVT_BYTES          0x400    /* 256 far pointers at 0000:0000 */
#define CONVENTIONAL_BYTES 0xA0000  /* 640 KiB, up to the video memory */
#define REAL_MODE_BYTES    0x100000 /* what 20 address lines reach */
#define PARAGRAPH_BYTES    16
#define DOS_PSP_BYTES      0x100 /* the program segment prefix before the load module */
#define DOS_TAIL_CHARS     126   /* command tail characters before its CR */

/* The BIOS data area. */
#define BIOS_DATA_SEGMENT      0x40
#define BIOS_DATA_CURSOR_SHAPE 0x60 /* word: end line, start line */
#define BIOS_DATA_TICKS        0x6C /* dword: timer ticks since midnight */

/* Hardware interrupts: the 8259 PIC maps IRQ0-7 to INT 08h-0Fh. */
#define INT_TIMER          0x08 /* IRQ0: the 8253 timer, channel 0 */
#define INT_KEYBOARD       0x09 /* IRQ1: a key pressed or released */
#define PIC_COMMAND        0x20
#define PIC_EOI            0x20    /* non-specific end of interrupt */
#define KEYBOARD_DATA      0x60    /* the scan code */
#define TIMER_INPUT_HZ     1193182 /* the 8253's clock */
#define TIMER_TICK_DIVISOR 65536   /* channel 0's, as the BIOS leaves it: IRQ0 at 18.2 Hz */

/* FLAGS bits. */
#define FLAGS_FIXED 0x0002 /* bit 1 always reads as 1 */
#define FLAGS_IF    0x0200 /* maskable interrupts enabled */
#define FLAGS_DF    0x0400 /* string instructions step down */

/*
 * FLAGS bits 12-15 tell the CPU apart: an 8086/8088 holds all four set and a
 * 286 in real mode all four clear, whatever is written; a 386 lets IOPL and
 * NT change and holds bit 15 clear.
 */
#define FLAGS_IOPL      0x3000
#define FLAGS_NT        0x4000
#define FLAGS_BIT15     0x8000
#define FLAGS_CPU_ID    (FLAGS_IOPL | FLAGS_NT | FLAGS_BIT15)
/* Written with TF, IF, DF and OF clear: a 386 reads some of it back even where IOPL is held. */
#define FLAGS_386_PROBE (FLAGS_IOPL | FLAGS_NT)

#endif
