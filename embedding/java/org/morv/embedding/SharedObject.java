package org.morv.embedding;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.morv.glue.ElfFile;
import org.morv.glue.TaskGlue;

/**
 * What the dynamic linker will make of an ELF shared object, read before it
 * is loaded: its word size and its dynamic symbols, those it defines and
 * those it needs from elsewhere. Loading a task is a dlopen that can't be
 * taken back, and a call of a missing routine would end the process; so a
 * task is checked here first.
 */
public final class SharedObject {
  private final int bits;
  private final boolean hasSymbolTable;
  private final Set<String> defined = new HashSet<>();
  private final Set<String> needed = new HashSet<>();
  private final List<String> functions = new ArrayList<>();

  private SharedObject(int bits, boolean hasSymbolTable) {
    this.bits = bits;
    this.hasSymbolTable = hasSymbolTable;
  }

  /** 32 or 64. */
  int bits() {
    return bits;
  }

  /** False for an object without section headers: its symbols can't be told. */
  boolean hasSymbolTable() {
    return hasSymbolTable;
  }

  boolean defines(String symbol) {
    return defined.contains(symbol);
  }

  /** The functions it defines, in the order of its symbol table. */
  List<String> functions() {
    return functions;
  }

  /**
   * The Fortran names (in capitals) of the subroutines it defines: its
   * functions whose names end in one underscore, as gfortran names them, in
   * the order of its symbol table.
   *
   * @return the names, each once; none for an object without section headers
   */
  public List<String> fortranEntries() {
    List<String> entries = new ArrayList<>();
    for (String symbol : functions) {
      String name = TaskGlue.entryOf(symbol);
      if (name != null && !entries.contains(name)) entries.add(name);
    }
    return entries;
  }

  /** The symbols it defines. */
  Set<String> defined() {
    return defined;
  }

  /** The symbols it leaves undefined and does not take as weak. */
  Set<String> needed() {
    return needed;
  }

  /**
   * Reads an ELF file's header and dynamic symbols, without loading it.
   *
   * @param file the file
   * @return what it holds
   * @throws TaskLoadException when it cannot be read, is not a shared object
   *     (an object file, a program, not ELF), or is cut short; the message
   *     names the file and says which
   */
  public static SharedObject read(Path file) throws TaskLoadException {
    String notShared = file + " is not a shared object";
    try {
      ElfFile elf = ElfFile.read(file.toFile());
      int type = elf.type();
      if (type == ElfFile.ET_REL) {
        throw new TaskLoadException(notShared + " but an object file: link it with -shared");
      }
      if (type == ElfFile.ET_EXEC) throw new TaskLoadException(notShared + " but a program");
      if (type != ElfFile.ET_DYN) throw new TaskLoadException(notShared + " (ELF type " + type + ")");
      SharedObject object = new SharedObject(elf.bits(), elf.hasSections());
      for (ElfFile.Symbol symbol : elf.dynamicSymbols()) {
        if (symbol.defined() && symbol.type() == ElfFile.STT_FUNC) object.functions.add(symbol.name());
        if (symbol.defined()) object.defined.add(symbol.name());
        else if (symbol.binding() != ElfFile.STB_WEAK) object.needed.add(symbol.name());
      }
      return object;
    } catch (IOException e) {
      throw new TaskLoadException("cannot read task file " + file + ": " + e.getMessage());
    } catch (ElfFile.Malformed e) {
      switch (e.kind) {
        case NOT_ELF:
          throw new TaskLoadException(notShared + " (not an ELF file)");
        case ELF_CLASS:
          throw new TaskLoadException(notShared + " (ELF class " + e.elfClass + ")");
        case HEADER_CUT_SHORT:
          throw new TaskLoadException(notShared + " (its ELF header is cut short)");
        default:
          throw new TaskLoadException(file + " is not a well-formed shared object (its symbol table"
              + " is cut short)");
      }
    }
  }
}
