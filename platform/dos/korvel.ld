/* korvel.exe: a DOS MZ executable for real mode. Code, data, uninitialised
   data and stack share one segment (at most 64 KiB), the load segment,
   from offset 0; the header needs no relocations, and the start-up code
   sets DS and ES from CS. The stack, KORVEL_STACK_ROOM bytes (passed with
   --defsym), lies above the uninitialised data (which holds the patcher's
   buffer), and DOS gives the program exactly that much memory. */

/* Linked as ELF, so that --gc-sections can drop what nothing calls;
   objcopy -O binary then writes the loadable sections at their load
   addresses (AT): the header at 0, the load module after it. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

korvel_header_size = 32;

SECTIONS
{
  /* The MZ header: 14 words and padding, 32 bytes (2 paragraphs). The load
     module is the image after it; DOS gives the program the image plus
     korvel_extra paragraphs, exactly (minimum = maximum). */
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                                     /* "MZ" */
    SHORT((korvel_header_size + korvel_image_size) % 512)             /* bytes in the last page */
    SHORT((korvel_header_size + korvel_image_size + 511) / 512)       /* pages in the file */
    SHORT(0)                                                          /* relocations */
    SHORT(korvel_header_size / 16)                                    /* header paragraphs */
    SHORT(korvel_extra)                                               /* minimum extra paragraphs */
    SHORT(korvel_extra)                                               /* maximum extra paragraphs */
    SHORT(0)                                                          /* SS, from the load segment */
    SHORT(__stack_top)                                                /* SP */
    SHORT(0)                                                          /* checksum */
    SHORT(_start)                                                     /* IP */
    SHORT(0)                                                          /* CS, from the load segment */
    SHORT(0x1C)                                                       /* relocation table (empty) */
    SHORT(0)                                                          /* overlay */
    LONG(0)
  }

  .text 0 : AT(korvel_header_size)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data :
  {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  korvel_image_size = .;

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  __stack_top = ALIGN(__bss_end + KORVEL_STACK_ROOM, 16);
  korvel_extra = (__stack_top - korvel_image_size) / 16;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.ctors) *(.dtors) }
}

ASSERT(__stack_top <= 0xFFF0, "korvel.exe: code, data and stack do not fit in one 64 KiB segment")
/* What a program asks of DOS, with the 256-byte PSP before it: at most
   60,000 bytes, so that korvel.exe runs where some memory is taken. */
ASSERT(__stack_top + 256 <= 60000, "korvel.exe: more than 60,000 bytes of memory with the PSP")
ASSERT(korvel_image_size <= 0xFFFF, "korvel.exe: the image is larger than one segment")
