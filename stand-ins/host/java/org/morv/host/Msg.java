package org.morv.host;

import java.util.ArrayList;
import java.util.List;

/** The host's message output: keeps every line, and may echo it. */
public class Msg {
  private final boolean echo;
  private final List<String> lines = new ArrayList<>();

  /** An output that keeps its lines and echoes none. */
  public Msg() {
    this(false);
  }

  /**
   * An output that keeps its lines.
   *
   * @param echo whether each line also goes to standard output as it comes
   */
  public Msg(boolean echo) {
    this.echo = echo;
  }

  /**
   * Sends one message line.
   *
   * @param line the line
   */
  public void out(String line) {
    lines.add(line);
    if (echo) {
      System.out.println(line);
      System.out.flush();
    }
  }

  /**
   * Every line sent, in order.
   *
   * @return a copy of the lines
   */
  public String[] getLines() {
    return lines.toArray(new String[0]);
  }
}
