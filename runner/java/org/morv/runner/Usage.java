package org.morv.runner;

/** What morv-run --help prints: the usage, the options of the table, the exit statuses, the environment. */
final class Usage {
  private static final String USAGE =
      "Usage: morv-run [options] TASK.so ENTRY [NAME=VALUE ...]\n"
          + "       morv-run --batch TABLE [-j N] [options] TASK.so ENTRY [NAME=VALUE ...]\n"
          + "       morv-run [-o FILE] --merge PART...\n"
          + "       morv-run --list TASK.so\n"
          + "Runs SUBROUTINE ENTRY(STATUS) of the shared object TASK.so with the parameters\n"
          + "given; prints the task's messages, then the values it stored as NAME=VALUE.\n"
          + "Options go before TASK.so; a long option may take its value as --name=VALUE.\n"
          + "\n"
          + "Values:\n"
          + "  !            the null value        !!   the abort value\n"
          + "  1,2,3        an array: commas outside double quotes separate elements\n"
          + "  \"a, b\",c     double quotes keep a text or an element as it is, with\n"
          + "               blanks and commas; \"\" inside them is one double quote\n"
          + "  E\"a\\u0000b\"  the same, where \\\\ is a backslash and \\uXXXX the UTF-16\n"
          + "               unit XXXX (for a NUL or an unpaired surrogate)\n"
          + "  CHARACTER    any text; read as one value, text without double quotes is\n"
          + "               taken whole (commas too), and one quoted text without them\n"
          + "  INTEGER      -12, +7, and a whole number as 2000.0 or 2e3 (32-bit)\n"
          + "  REAL, DOUBLE PRECISION  1.5, -2.5E3, 1D-3, .5, Inf, -Infinity, NaN;\n"
          + "               a finite value too large for the type is refused, and so\n"
          + "               is one that is not 0 but would be 0 in it (1e-50 for REAL)\n"
          + "  LOGICAL      T, F, TRUE, FALSE, Y, N, YES, NO, .TRUE., .FALSE., .T., .F.\n"
          + "               (any case)\n"
          + "Blanks (spaces and tabs) around a value, or an element, outside double\n"
          + "quotes are not part of it, whatever its type: C=\"  a \" keeps them.\n"
          + "Results are printed in the same form, so that they read back as themselves:\n"
          + "a text is written in double quotes (a double quote inside doubled) when it\n"
          + "would read back differently as it stands (!, !!, blanks at its ends,\n"
          + "commas, double quotes, control characters, an empty array element), and\n"
          + "as E\"...\" when it holds a NUL or an unpaired surrogate.\n"
          + "A parameter the task asks for that is not given has no value; a dynamic\n"
          + "default set by the task then serves as its value.\n"
          + "\n"
          + "%s"
          + "\n"
          + "Exit status:\n"
          + "%s"
          + "\n"
          + "Environment:\n"
          + "  MORV_JAVA32, MORV_JAVA64\n"
          + "                     the java to run for 32-bit and for 64-bit tasks\n"
          + "  MORV_JAVA          the java to run for either, where the word size's own\n"
          + "                     is not set\n"
          + "  MORV_JAVA_OPTIONS  further options for the Java VM\n"
          + "  MORV_CRASH_DIR     where the Java VM's crash log of a crashed task goes, a\n"
          + "                     folder of yours that no one else may write (default\n"
          + "                     $XDG_STATE_HOME/morv/crashes, or ~/.local/state/morv/\n"
          + "                     crashes; without a home, a folder of yours under\n"
          + "                     $XDG_RUNTIME_DIR or $TMPDIR); a log holds the command\n"
          + "                     line: give secret values with -f\n"
          + "  MORV_CRASH_KEEP    how many crash logs that folder keeps (default 20;\n"
          + "                     0 keeps none)\n"
          + "  MORV_GDB           the gdb that --gdb runs (default gdb)\n"
          + "  TMPDIR             where temporary files go (default /tmp)\n";

  private Usage() {}

  static String text() {
    return String.format(USAGE, Options.HELP, ExitStatus.table());
  }
}
