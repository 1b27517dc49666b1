package org.morv.glue;

import java.util.List;
import java.util.Map;

/**
 * The environment the user gave morv-run, for the processes its Java VM
 * starts (a pool's workers, the other word size's launcher): the launcher
 * keeps the user's value of each variable it changes for the VM in
 * MORV_USER_&lt;NAME&gt;, "+" and the value or "-" for one that was not set.
 * The glue's native side reads the same records for the task's own
 * processes (host-glue/user_environment.cpp).
 */
public final class UserEnvironment {
  private static final String RECORD = "MORV_USER_";

  private UserEnvironment() {}

  /**
   * Puts each recorded variable back in {@code environment} as the user gave
   * it, and drops the records.
   *
   * @param environment a process's environment, such as a ProcessBuilder's
   */
  public static void restore(Map<String, String> environment) {
    for (String record : List.copyOf(environment.keySet())) {
      if (!record.startsWith(RECORD) || record.length() == RECORD.length()) continue;
      String value = environment.get(record);
      String name = record.substring(RECORD.length());
      if (value.equals("-")) {
        environment.remove(name);
      } else if (value.startsWith("+")) {
        environment.put(name, value.substring(1));
      } else {
        continue;  // not a record of the launcher's
      }
      environment.remove(record);
    }
  }
}
