package org.morv.glue;

import java.io.File;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * An ELF file as far as a host wants to know it before a task is loaded:
 * its header (word size, type) and its dynamic symbols. Read with java.io
 * and only the parts asked for: a runner reads the header of every task it
 * runs, and java.nio's files would load two more native libraries into it.
 */
public final class ElfFile {
  /** The {@link #type()} of a relocatable object (a {@code .o}). */
  public static final int ET_REL = 1;
  /** The {@link #type()} of a program that is not position-independent. */
  public static final int ET_EXEC = 2;
  /** The {@link #type()} of a shared object (and of a position-independent program). */
  public static final int ET_DYN = 3;
  /** The {@link Symbol#binding()} of a weak symbol: one the file can do without. */
  public static final int STB_WEAK = 2;
  /** The {@link Symbol#type()} of a function. */
  public static final int STT_FUNC = 2;
  private static final int SHT_DYNSYM = 11;

  /** Why a file is not an ELF file that can be read, for the caller to word. */
  public static final class Malformed extends Exception {
    private static final long serialVersionUID = 1L;

    /** What is wrong. */
    public enum Kind {
      /** The file does not start as an ELF file does. */
      NOT_ELF,
      /** The file's ELF class is neither 32-bit nor 64-bit. */
      ELF_CLASS,
      /** The file ends within its ELF header. */
      HEADER_CUT_SHORT,
      /** The file ends within its sections or symbols. */
      SYMBOLS_CUT_SHORT
    }

    /** What is wrong. */
    public final Kind kind;
    /** The file's ELF class (1 for 32-bit, 2 for 64-bit, another value as read), or 0 if not ELF. */
    public final int elfClass;

    Malformed(Kind kind, int elfClass) {
      super(kind.name());
      this.kind = kind;
      this.elfClass = elfClass;
    }
  }

  /**
   * One dynamic symbol.
   *
   * @param name its name, as the file spells it
   * @param binding its binding ({@link #STB_WEAK} for a weak one)
   * @param type its type ({@link #STT_FUNC} for a function)
   * @param defined whether the file defines it, rather than needs it from another
   */
  public record Symbol(String name, int binding, int type, boolean defined) {}

  private final File file;
  private final boolean wide;
  private final ByteOrder order;
  private final ByteBuffer header;

  private ElfFile(File file, boolean wide, ByteOrder order, ByteBuffer header) {
    this.file = file;
    this.wide = wide;
    this.order = order;
    this.header = header;
  }

  /**
   * The file's ELF header; nothing else is read yet.
   *
   * @param file the file
   * @return the file, its header read
   * @throws IOException when the file cannot be read
   * @throws Malformed when it is not an ELF file, or its header is cut short
   */
  public static ElfFile read(File file) throws IOException, Malformed {
    try (RandomAccessFile in = new RandomAccessFile(file, "r")) {
      if (in.length() < 16) throw new Malformed(Malformed.Kind.NOT_ELF, 0);
      ByteBuffer ident = bytes(in, 0, 16, ByteOrder.LITTLE_ENDIAN);
      if (ident.getInt(0) != 0x464C457F) throw new Malformed(Malformed.Kind.NOT_ELF, 0);
      int elfClass = ident.get(4);
      if (elfClass != 1 && elfClass != 2) throw new Malformed(Malformed.Kind.ELF_CLASS, elfClass);
      boolean wide = elfClass == 2;
      ByteOrder order = ident.get(5) == 2 ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN;
      try {
        return new ElfFile(file, wide, order, bytes(in, 0, wide ? 64 : 52, order));
      } catch (IOException cutShort) {
        throw new Malformed(Malformed.Kind.HEADER_CUT_SHORT, elfClass);
      }
    }
  }

  /**
   * The file's word size.
   *
   * @return 32 or 64
   */
  public int bits() {
    return wide ? 64 : 32;
  }

  /**
   * The file's byte order.
   *
   * @return true for a little-endian file, such as every x86 one
   */
  public boolean littleEndian() {
    return order == ByteOrder.LITTLE_ENDIAN;
  }

  /**
   * The file's type.
   *
   * @return {@link #ET_DYN} for a shared object, {@link #ET_EXEC} or {@link #ET_REL}, or another as read
   */
  public int type() {
    return u16(header, 16);
  }

  /**
   * Whether the file has section headers, without which its symbols can't be told.
   *
   * @return false for a file without them
   */
  public boolean hasSections() {
    return sectionsAt() != 0 && sectionCount() != 0;
  }

  /**
   * The symbols of its dynamic symbol table, the undefined symbol 0 left out.
   *
   * @return the symbols in the table's order; none for a file without section headers
   * @throws IOException when the file cannot be read
   * @throws Malformed when its sections or symbols are cut short
   */
  public List<Symbol> dynamicSymbols() throws IOException, Malformed {
    List<Symbol> symbols = new ArrayList<>();
    if (!hasSections()) return symbols;
    int sectionSize = u16(header, wide ? 58 : 46);
    int sectionCount = sectionCount();
    try (RandomAccessFile in = new RandomAccessFile(file, "r")) {
      ByteBuffer sections = bytes(in, sectionsAt(), (long) sectionSize * sectionCount, order);
      for (int i = 0; i < sectionCount; i++) {
        int at = i * sectionSize;
        if (sections.getInt(at + 4) != SHT_DYNSYM) continue;
        int link = sections.getInt(at + (wide ? 40 : 24));
        if (link <= 0 || link >= sectionCount) break;
        long entrySize = field(sections, at, 56, 36);
        ByteBuffer table = bytes(in, field(sections, at, 24, 16), field(sections, at, 32, 20), order);
        int stringsAt = link * sectionSize;
        ByteBuffer strings = bytes(in, field(sections, stringsAt, 24, 16),
            field(sections, stringsAt, 32, 20), order);
        if (entrySize < (wide ? 24 : 16)) break;
        for (long entry = entrySize; entry + entrySize <= table.limit(); entry += entrySize) {
          int base = (int) entry;
          int info = table.get(base + (wide ? 4 : 12)) & 0xFF;
          String name = text(strings, u32(table, base));
          if (name.isEmpty()) continue;
          symbols.add(new Symbol(name, info >> 4, info & 0xF, u16(table, base + (wide ? 6 : 14)) != 0));
        }
        break;
      }
    } catch (IOException | IndexOutOfBoundsException cutShort) {
      throw new Malformed(Malformed.Kind.SYMBOLS_CUT_SHORT, bits() / 32);
    }
    return symbols;
  }

  private long sectionsAt() {
    return wide ? header.getLong(40) : u32(header, 32);
  }

  private int sectionCount() {
    return u16(header, wide ? 60 : 48);
  }

  private long field(ByteBuffer buffer, int at, int offset64, int offset32) {
    return wide ? buffer.getLong(at + offset64) : u32(buffer, at + offset32);
  }

  private static String text(ByteBuffer strings, long at) {
    int start = (int) at;
    int end = start;
    while (end < strings.limit() && strings.get(end) != 0) end++;
    byte[] bytes = new byte[end - start];
    for (int i = 0; i < bytes.length; i++) bytes[i] = strings.get(start + i);
    return new String(bytes, StandardCharsets.ISO_8859_1);
  }

  private static ByteBuffer bytes(RandomAccessFile in, long at, long length, ByteOrder order)
      throws IOException {
    if (at < 0 || length < 0 || length > Integer.MAX_VALUE || at + length > in.length()) {
      throw new IOException("cut short");
    }
    byte[] bytes = new byte[(int) length];
    in.seek(at);
    in.readFully(bytes);
    return ByteBuffer.wrap(bytes).order(order);
  }

  private static int u16(ByteBuffer buffer, int at) {
    return buffer.getShort(at) & 0xFFFF;
  }

  private static long u32(ByteBuffer buffer, int at) {
    return buffer.getInt(at) & 0xFFFFFFFFL;
  }
}
