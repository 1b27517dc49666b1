package org.morv.host;

/** Message output that always fails. */
public class ThrowingMsg extends Msg {
  @Override
  public void out(String line) {
    throw new IllegalStateException("out failed");
  }
}
