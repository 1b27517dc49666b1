package org.morv.warm;

import java.io.IOException;

/**
 * A warm worker's end of its server's socket (libmorv-warm.so): tells the
 * server that the task is loaded, takes each run's caller (its descriptors
 * 0, 1 and 2 and its environment, in place of the worker's own) and gives
 * the worker's own back after the run.
 */
final class CallerLink {
  private CallerLink() {}

  /**
   * Loads the native side.
   *
   * @param library the path of libmorv-warm.so
   */
  static void load(String library) {
    System.load(library);
  }

  /**
   * Opens the link that MORV_WARM_LINK names and says {@code ready}.
   *
   * @param crashLog the Java VM's crash log pattern ("" for none)
   * @param keepLogs how many crash logs are kept
   * @throws IOException when there is no link, or the server has gone
   */
  static native void ready(String crashLog, int keepLogs) throws IOException;

  /**
   * Waits for the next run and takes its caller: from now until {@link
   * #done} descriptors 0, 1 and 2 and the process's environment are the
   * caller's.
   *
   * @return the run's command line, each argument's bytes; null once the
   *     server has closed the link (or broke it)
   * @throws IOException when called out of turn
   */
  static native byte[][] next() throws IOException;

  /**
   * Tells the server that the run has begun: from now on it does not go cold.
   *
   * @throws IOException when the server has gone
   */
  static native void begun() throws IOException;

  /**
   * Gives the worker's own descriptors and environment back, the caller's
   * let go, and tells the server how the run ended: to retire this worker
   * when asked to, or when the run changed the current folder or the umask.
   *
   * @param status the run's exit status
   * @param retire whether this worker must not run again
   * @throws IOException when the server has gone
   */
  static native void done(int status, boolean retire) throws IOException;

  /**
   * Loads the task's shared object as the glue does, so that its first run
   * finds it loaded; a failure is left for the run to tell.
   *
   * @param task the task's path
   */
  static native void preload(String task);

  /**
   * Sends standard output and error to /dev/null, or puts them back.
   *
   * @param on true for /dev/null, false to put them back
   */
  static native void quiet(boolean on);
}
