package org.morv.host;

/**
 * A ParameterList whose size, get and findID answer as the test chooses;
 * every call is still logged.
 */
public class FaultyList extends ParameterList {
  private final int size;
  private final String getMode;
  private final int findAnswer;
  private final String findMode;

  /** size -1 makes size() throw; getMode normal|null|throw; findMode normal|answer|throw. */
  public FaultyList(int size, String getMode, int findAnswer, String findMode) {
    this.size = size;
    this.getMode = getMode;
    this.findAnswer = findAnswer;
    this.findMode = findMode;
  }

  @Override
  public int size() {
    record("size");
    if (size == -1) throw new IllegalStateException("size failed");
    return size;
  }

  @Override
  public Object get(int namecode) {
    switch (getMode) {
      case "normal":
        return super.get(namecode);
      case "null":
        record("get " + namecode);
        return null;
      case "throw":
        record("get " + namecode);
        throw new IllegalStateException("get failed");
      default:
        throw new IllegalArgumentException("Unknown get mode '" + getMode + "'");
    }
  }

  @Override
  public int findID(String name) {
    switch (findMode) {
      case "normal":
        return super.findID(name);
      case "answer":
        record("findID " + name);
        return findAnswer;
      case "throw":
        record("findID " + name);
        throw new IllegalArgumentException("findID failed");
      default:
        throw new IllegalArgumentException("Unknown find mode '" + findMode + "'");
    }
  }
}
