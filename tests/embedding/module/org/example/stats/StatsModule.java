package org.example.stats;

import java.nio.file.Path;
import java.util.Map;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TaskPool;

/**
 * STATS run from a named module, in this process and in a pool of one
 * worker: each run's status and stored NGOOD and MEAN, one line each.
 *
 * <p>Arguments: STATS_TASK [MORV_RUN] (the launcher that starts the pool's
 * worker; by default the install's).
 */
public final class StatsModule {
  private StatsModule() {}

  /**
   * Runs STATS twice and prints what each run stored.
   *
   * @param args the task's shared object, and the launcher if given
   * @throws TaskLoadException when the task cannot be loaded
   */
  public static void main(String[] args) throws TaskLoadException {
    Map<String, Object> values = Map.of("DATA", new double[] {10.1, 9.9, 10.3, 10.0, 9.8, 10.2, 12.5},
        "CLIP", 2.0f);
    Path task = Path.of(args[0]);
    show("in process", Task.load(task, "STATS").run(values));
    TaskPool.Options options = TaskPool.Options.defaults();
    if (args.length > 1) options = options.launcher(Path.of(args[1]));
    try (TaskPool pool = TaskPool.start(task, "STATS", options)) {
      show("in a pool", pool.run(values));
    }
  }

  private static void show(String how, Result result) {
    System.out.println(how + ": " + result.statusName() + " NGOOD=" + result.values().get("NGOOD")
        + " MEAN=" + result.values().get("MEAN"));
  }
}
