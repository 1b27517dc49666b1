package org.morv.host;

/** Answers getString with a new string of 1024 characters at every call. */
public class FreshTextParameter extends QuietParameter {
  private final char[] text = new char[1024];
  private int calls;

  public FreshTextParameter(String keyword, String name) {
    super(keyword, name);
    for (int i = 0; i < text.length; i++) text[i] = (char) ('a' + i % 26);
  }

  @Override
  public String getString() {
    calls++;
    text[0] = (char) ('A' + calls % 26);  // a different string every time
    text[1023] = (char) ('0' + calls % 10);
    return new String(text);
  }

  public int getCallCount() {
    return calls;
  }
}
