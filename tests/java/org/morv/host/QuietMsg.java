package org.morv.host;

/** A Msg that counts its lines and keeps only the last. */
public class QuietMsg extends Msg {
  private int count;
  private String last = "";

  @Override
  public void out(String line) {
    count++;
    last = line;
  }

  public int getCount() {
    return count;
  }

  public String getLast() {
    return last;
  }
}
