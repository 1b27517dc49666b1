package org.morv.host;

/** Not a Parameter and without its methods: only a keyword and a name. */
public class BareParameter {
  private final String keyword;
  private final String name;

  public BareParameter(String keyword, String name) {
    this.keyword = keyword;
    this.name = name;
  }

  public String getKeyword() {
    return keyword;
  }

  public String getName() {
    return name;
  }
}
