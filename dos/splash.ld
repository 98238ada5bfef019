/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * SPLASH.EXE: an MZ header, then the far data segment (the picture), then
 * one segment for code, data, bss and stack (CS = DS = SS). The header is
 * written here; objcopy -O binary lays the sections out by load address.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 1280;		/* the services' and our calls'; the palettes are in the bss */
HEADER_SIZE = 32;		/* two paragraphs, no relocations */

SECTIONS
{
	.header 0 : AT(0) {
		SHORT(0x5A4D)				/* "MZ" */
		SHORT(__file_size % 512)		/* bytes in the last page */
		SHORT((__file_size + 511) / 512)	/* pages, the last one partial */
		SHORT(0)				/* relocations */
		SHORT(HEADER_SIZE / 16)
		SHORT(__alloc_paras)			/* minimum extra paragraphs */
		SHORT(__alloc_paras)			/* maximum: no more than we use */
		SHORT(__fardata_paras)			/* SS, relative to the load segment */
		SHORT(__stack_top)			/* SP */
		SHORT(0)				/* checksum, unused by DOS */
		SHORT(_start)				/* IP */
		SHORT(__fardata_paras)			/* CS, relative to the load segment */
		SHORT(28)				/* relocation table offset */
		SHORT(0)				/* overlay */
		. = HEADER_SIZE;
	}

	/* Offsets from the far data segment's own base. */
	.fardata 0 : AT(HEADER_SIZE) {
		*(.fardata)
		. = ALIGN(16);
	}
	__fardata_paras = SIZEOF(.fardata) / 16;

	/* Offsets from the program segment, which starts right after the far data. */
	.text 0 : AT(HEADER_SIZE + SIZEOF(.fardata)) {
		KEEP(*(.text.start))
		__start_end = .;
		KEEP(*(.text.startup .text.startup.*))	/* main: the start-up runs on into it */
		*(.text .text.*)
		__text_end = .;
		*(.rodata .rodata.*)
		*(.data .data.*)
	}
	__image_end = .;
	__file_size = HEADER_SIZE + SIZEOF(.fardata) + __image_end;

	.bss (NOLOAD) : {
		__bss_start = .;
		*(.bss .bss.*)
		*(COMMON)
		. = ALIGN(16);
		__bss_end = .;
	}
	__bss_size = __bss_end - __bss_start;
	__stack_top = __bss_end + STACK_SIZE;

	/* DOS gives us the load image plus this; bss and stack need it. */
	__alloc_paras = (__stack_top - __image_end + 15) / 16;

	/DISCARD/ : {
		*(.comment)
		*(.note*)
		*(.eh_frame*)
		*(.got*)
		*(.igot*)
		*(.rel*)
	}

	ASSERT(SIZEOF(.fardata) <= 0x10000, "far data does not fit in one segment")
	ASSERT(__stack_top <= 0xFFF0, "code, data, bss and stack do not fit in one segment")
	ASSERT(_start == 0, "_start must open the program segment")
	ASSERT(main == __start_end, "main must follow the start-up, which runs on into it")
}
