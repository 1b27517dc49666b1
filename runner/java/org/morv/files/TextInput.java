package org.morv.files;

import java.io.IOException;
import java.io.InputStream;
import java.security.MessageDigest;

/**
 * Text that the runner reads (values files, tables, results read back), as
 * strict UTF-8, one character at a time, each with its place: line and
 * column, counted in characters, a line ending with LF, CRLF or CR. A UTF-8
 * byte order mark at the start is skipped. Every fault is told with the
 * file, line and column, and no input is read past the limits below, so
 * that an endless input ends within moments and never fills the memory.
 */
public final class TextInput {
  /** The most bytes of one value: a table's cell, the text after = in a values file. */
  static final int VALUE_MAX = 16 << 20;
  /** The most bytes of one line of a values file, or one row of a table (its quoted line ends within). */
  static final int LINE_MAX = 64 << 20;
  /** The most bytes of a values file. */
  static final long VALUES_FILE_MAX = 64L << 20;
  /** The most bytes of a table, or of a batch's results read back. */
  static final long TABLE_MAX = 16L << 30;

  /** What the input ends with. */
  static final int END = -1;

  /** Text that is not UTF-8, not of its form or too large; the message says where. */
  public static final class Malformed extends Exception {
    private static final long serialVersionUID = 1L;

    Malformed(String message) {
      super(message);
    }
  }

  private static final int NONE = Integer.MIN_VALUE;

  private final InputStream in;
  private final String file;
  private final MessageDigest digest;
  private final long maxBytes;
  private final String holder;
  private final byte[] buffer = new byte[1 << 16];
  private int length;
  private int at;
  private long offset;
  private boolean atStart = true;
  // Where the next character is: line and column (1-based, in characters).
  private int line = 1;
  private int column = 1;
  private boolean afterReturn;
  // The place of the character read last.
  private int charLine;
  private int charColumn;
  // A character read ahead and given back, with its place and the offset after it.
  private int ahead = NONE;
  private int aheadLine;
  private int aheadColumn;
  private long aheadOffset;
  private long offsetBeforeAhead;

  /**
   * Reads in; the digest, if any, is given every byte read. No more than
   * maxBytes are read: the file is refused past them, as too large for what
   * holder names ("a values file").
   */
  TextInput(InputStream in, String file, MessageDigest digest, long maxBytes, String holder) {
    this.in = in;
    this.file = file;
    this.digest = digest;
    this.maxBytes = maxBytes;
    this.holder = holder;
  }

  /** The file's name, as messages give it. */
  String file() {
    return file;
  }

  /**
   * The next character (a code point) or END; its place goes to line() and
   * column(). A CR, an LF and a CR LF each end a line once.
   */
  int read() throws IOException, Malformed {
    // Most characters: printable ASCII, in the buffer.
    if (ahead == NONE && at < length && buffer[at] >= 0x20 && !atStart) {
      charLine = line;
      charColumn = column++;
      afterReturn = false;
      offsetBeforeAhead = offset++;
      return buffer[at++];
    }
    if (ahead != NONE) {
      int c = ahead;
      ahead = NONE;
      charLine = aheadLine;
      charColumn = aheadColumn;
      offsetBeforeAhead = offset;
      offset = aheadOffset;
      return c;
    }
    charLine = line;
    charColumn = column;
    int c = decode();
    if (c == '\r') {
      line++;
      column = 1;
      afterReturn = true;
      return c;
    }
    if (c == '\n') {
      if (!afterReturn) {
        line++;
        column = 1;
      }
    } else if (c != END) {
      column++;
    }
    afterReturn = false;
    return c;
  }

  /** Gives back the character read last, to be read again next. */
  void unread(int c) {
    ahead = c;
    aheadLine = charLine;
    aheadColumn = charColumn;
    aheadOffset = offset;
    offset = offsetBeforeAhead;
  }

  /** The line of the character read last. */
  int line() {
    return charLine;
  }

  /** The column of the character read last. */
  int column() {
    return charColumn;
  }

  /** How many bytes have been read, up to the character read last. */
  long offset() {
    return offset;
  }

  /** A fault at a line: "FILE line N: why". */
  Malformed at(int line, String why) {
    return new Malformed(file + " line " + line + ": " + why);
  }

  /** A fault at a line and column: "FILE line N column C: why". */
  Malformed at(int line, int column, String why) {
    return new Malformed(file + " line " + line + " column " + column + ": " + why);
  }

  /** Sizes as the limits are given: "16 MiB". */
  static String size(long bytes) {
    return bytes >= 1L << 30 && bytes % (1L << 30) == 0 ? (bytes >> 30) + " GiB"
        : (bytes >> 20) + " MiB";
  }

  // One code point of strict UTF-8 (no overlong forms, surrogates or values
  // above U+10FFFF), or END; a byte order mark at the start is skipped.
  private int decode() throws IOException, Malformed {
    offsetBeforeAhead = offset;
    int b = nextByte();
    if (b < 0) return END;
    int more = Utf8.continuations(b);
    if (more < 0) throw notUtf8(b);
    int c = b & (0x7F >> more);
    for (int i = 0; i < more; i++) {
      int next = nextByte();
      if (next < 0 || (next & 0xC0) != 0x80) throw notUtf8(b);
      c = (c << 6) | (next & 0x3F);
    }
    if (!Utf8.allowed(c, more)) throw notUtf8(b);
    if (atStart) {
      atStart = false;
      if (c == 0xFEFF) return decode();
    }
    return c;
  }

  private Malformed notUtf8(int first) {
    return at(line, column, "not UTF-8 (a byte " + String.format("0x%02X", first)
        + "); save the file as UTF-8 text");
  }

  private int nextByte() throws IOException, Malformed {
    if (at == length) {
      if (offset >= maxBytes) {
        // One byte more tells a file of exactly the limit from a longer one.
        int more = in.read();
        if (more < 0) return -1;
        throw at(line, "the file goes on past " + size(maxBytes) + ", the most " + holder
            + " may hold");
      }
      length = in.read(buffer, 0, (int) Math.min(buffer.length, maxBytes - offset));
      at = 0;
      if (length <= 0) {
        length = 0;
        return -1;
      }
      if (digest != null) digest.update(buffer, 0, length);
    }
    offset++;
    return buffer[at++] & 0xFF;
  }
}
