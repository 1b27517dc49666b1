package org.morv.runner;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.morv.files.MessageText;
import org.morv.files.UsageException;
import org.morv.files.Utf8;

/**
 * The command line's arguments checked to be UTF-8. The java launcher has
 * turned every byte that is not UTF-8 into U+FFFD before main runs, so an
 * argument that holds U+FFFD is looked up as the process was given it, in
 * /proc/self/cmdline, where the arguments are the last ones.
 */
final class Arguments {
  private static final char REPLACED = '\uFFFD';

  private Arguments() {}

  /** Refuses the first argument that is not UTF-8, naming it by its place and showing it. */
  static void check(String[] args) throws UsageException {
    // No stream or lambda here: this is on every run's path.
    boolean replaced = false;
    for (String arg : args) replaced |= arg.indexOf(REPLACED) >= 0;
    if (!replaced) return;
    List<byte[]> given = processArguments(args.length);
    if (given == null) return;
    // The others read as they were given, or these are not main's arguments.
    for (int i = 0; i < args.length; i++) {
      if (args[i].indexOf(REPLACED) < 0
          && !new String(given.get(i), StandardCharsets.UTF_8).equals(args[i])) {
        return;
      }
    }
    for (int i = 0; i < args.length; i++) {
      byte[] bytes = given.get(i);
      int fault = Utf8.firstFault(bytes);
      if (fault < 0) continue;
      // The fault, and what comes before it, in sight.
      int from = Math.max(0, fault - MessageText.SHOWN_MAX / 2);
      throw new UsageException("argument " + (i + 1) + ", " + Utf8.shown(bytes, from)
          + ", is not UTF-8 (a byte " + String.format("0x%02X", bytes[fault] & 0xFF)
          + " at byte " + (fault + 1) + "); give every argument as UTF-8 text");
    }
  }

  // The last count arguments of this process as bytes; null when they
  // cannot be read, or are not those the launcher gave main.
  private static List<byte[]> processArguments(int count) {
    byte[] line;
    try {
      line = Files.readAllBytes(Path.of("/proc/self/cmdline"));
    } catch (IOException | SecurityException e) {
      return null;
    }
    List<byte[]> all = new ArrayList<>();
    int start = 0;
    for (int i = 0; i < line.length; i++) {
      if (line[i] == 0) {
        all.add(Arrays.copyOfRange(line, start, i));
        start = i + 1;
      }
    }
    if (start < line.length) all.add(Arrays.copyOfRange(line, start, line.length));
    if (all.size() < count) return null;
    return all.subList(all.size() - count, all.size());
  }
}
