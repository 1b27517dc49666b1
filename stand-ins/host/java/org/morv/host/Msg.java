package org.morv.host;

import java.util.ArrayList;
import java.util.List;

/** The host's message output: keeps every line, and may echo it. */
public class Msg {
  private final boolean echo;
  private final List<String> lines = new ArrayList<>();

  public Msg() {
    this(false);
  }

  public Msg(boolean echo) {
    this.echo = echo;
  }

  public void out(String line) {
    lines.add(line);
    if (echo) {
      System.out.println(line);
      System.out.flush();
    }
  }

  public String[] getLines() {
    return lines.toArray(new String[0]);
  }
}
