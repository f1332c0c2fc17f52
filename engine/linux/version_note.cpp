// The engine's version as its library file states it (engine/vovavi_engine.h):
// an ELF note of owner "Vovavi", type 1, with the number in four bytes. The
// linker puts it in a PT_NOTE segment, which stripping keeps, and a player
// reads it from the file without loading the library.
#ifndef VV_ENGINE_VERSION
#error "VV_ENGINE_VERSION must give the engine's version number"
#endif

#define VV_TEXT(x) #x
#define VV_NUMBER(x) VV_TEXT(x)

__asm__(
    ".pushsection .note.vovavi.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 7\n"  // the owner's length, its zero included
    ".long 4\n"  // the number's length
    ".long 1\n"  // the note's type: the version
    ".asciz \"Vovavi\"\n"
    ".balign 4\n"
    ".long " VV_NUMBER(VV_ENGINE_VERSION) "\n"
    ".popsection\n");
