/* The fitting module's bytes inside the program, so a copied or installed picblock needs no
   file beside it. */
	.section .rodata
	.balign 64
	.globl	splash_fit_module, splash_fit_module_end
splash_fit_module:
	.incbin	FIT_MODULE
splash_fit_module_end:
	.section .note.GNU-stack,"",@progbits
