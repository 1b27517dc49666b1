package org.morv.files;

import java.io.IOException;
import java.io.InputStream;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.List;

/**
 * RFC 4180 CSV read as a stream, one record at a time, from strict UTF-8
 * (TextInput): the tables and results of batches. A UTF-8 byte order mark
 * at the start is skipped; a line end is CRLF, LF or CR. Every fault is told
 * with its file, line and column, so that a table of any size can be
 * checked in one pass without keeping it; a cell, a record and the file
 * are bounded (TextInput's VALUE_MAX, LINE_MAX and TABLE_MAX).
 */
public final class CsvReader implements AutoCloseable {
  /**
   * One record: its cells, the line it starts on, and how it ended.
   *
   * @param line the line it starts on, 1 for the first
   * @param cells the texts of its cells, in order
   * @param blank nothing on the line at all: no record of the table
   * @param lineEnd ended by a line end; false for a last record cut off at the file's end
   * @param comment a comment line (# at the start), when comments are read; its text is cells.get(0)
   */
  public record Record(int line, List<String> cells, boolean blank, boolean lineEnd, boolean comment) {}

  private static final int END = TextInput.END;
  private static final int LINE_END = -2;

  private final InputStream in;
  private final TextInput text;
  private boolean comments;
  // Where the record being read starts, in bytes, and on which line.
  private long recordStart;
  private int recordLine;

  /**
   * A reader of in from the start.
   *
   * @param in the table's bytes; closed with the reader
   * @param file the file as messages name it
   * @param digest given every byte read, or null
   */
  public CsvReader(InputStream in, String file, MessageDigest digest) {
    this.in = in;
    this.text = new TextInput(in, file, digest, TextInput.TABLE_MAX, "a table");
  }

  /**
   * Whether a line that starts with # is a comment from here on.
   *
   * @param on true to read such lines as comments, false to read them as records
   */
  public void comments(boolean on) {
    comments = on;
  }

  /**
   * The next record.
   *
   * @return the record, or null at the end of the file
   * @throws IOException when the input cannot be read
   * @throws TextInput.Malformed when it is not UTF-8, not CSV, or too
   *     large; the message says where
   */
  public Record next() throws IOException, TextInput.Malformed {
    recordStart = text.offset();
    int c = term(read());
    if (c == END) return null;
    int startLine = text.line();
    recordLine = startLine;
    if (c == LINE_END) return new Record(startLine, List.of(""), true, true, false);
    if (comments && c == '#') {
      StringBuilder line = new StringBuilder();
      for (c = term(read()); c != END && c != LINE_END; c = term(read())) line.appendCodePoint(c);
      return new Record(startLine, List.of(line.toString()), false, c == LINE_END, true);
    }
    List<String> cells = new ArrayList<>();
    StringBuilder cell = new StringBuilder();
    while (true) {
      cell.setLength(0);
      long cellStart = text.offset();
      int cellLine = text.line();
      int cellColumn = text.column();
      if (c == '"') {
        int openLine = text.line();
        int openColumn = text.column();
        // Inside the quotes every character is the cell's, line ends as they are.
        while (true) {
          c = read();
          if (c == END) {
            throw text.at(openLine, openColumn,
                "the double quote that opens this cell is never closed");
          }
          if (c != '"') {
            cell.appendCodePoint(c);
            checkCell(cellStart, cellLine, cellColumn, true);
          } else if ((c = term(read())) == '"') {
            cell.append('"');
          } else {
            break;
          }
        }
        if (c != ',' && c != LINE_END && c != END) {
          throw text.at(text.line(), text.column(), MessageText.shown(new String(Character.toChars(c)))
              + " after the closing double quote of a cell; a comma or the line's end must come"
              + " there (a double quote inside a quoted cell is written twice)");
        }
      } else {
        while (c != ',' && c != LINE_END && c != END) {
          cell.appendCodePoint(c);
          checkCell(cellStart, cellLine, cellColumn, false);
          c = term(read());
        }
      }
      cells.add(cell.toString());
      if (c != ',') break;
      c = term(read());
    }
    return new Record(startLine, cells, false, c == LINE_END, false);
  }

  @Override
  public void close() throws IOException {
    in.close();
  }

  // ---- Characters ----

  // A character, the record it is part of bounded.
  private int read() throws IOException, TextInput.Malformed {
    int c = text.read();
    if (text.offset() - recordStart > TextInput.LINE_MAX) {
      throw text.at(recordLine, "this row goes on past " + TextInput.size(TextInput.LINE_MAX)
          + ", the most a row may hold");
    }
    return c;
  }

  private void checkCell(long cellStart, int line, int column, boolean quoted)
      throws TextInput.Malformed {
    if (text.offset() - cellStart > TextInput.VALUE_MAX) {
      String limit = TextInput.size(TextInput.VALUE_MAX) + ", the most a value may hold";
      throw text.at(line, column, quoted
          ? "the double quote that opens this cell is not closed within " + limit
          : "this cell goes on past " + limit);
    }
  }

  // A line end outside quotes (CRLF, LF or CR) as LINE_END; c otherwise.
  private int term(int c) throws IOException, TextInput.Malformed {
    if (c == '\n') return LINE_END;
    if (c == '\r') {
      int after = read();
      if (after != '\n') text.unread(after);
      return LINE_END;
    }
    return c;
  }
}
