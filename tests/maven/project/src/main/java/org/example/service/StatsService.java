package org.example.service;

import java.nio.file.Path;
import java.util.Map;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TaskPool;

/** Runs the STATS task once in process and once in a pool, and prints each run's status name and mean. */
public final class StatsService {
  private StatsService() {}

  /**
   * Runs STATS.
   *
   * @param args the task's shared object
   */
  public static void main(String[] args) {
    Path task = Path.of(args[0]);
    Map<String, Object> values = Map.of("DATA", new double[] {10.1, 9.9, 10.3, 10.0, 9.8, 10.2, 12.5},
        "CLIP", 2.0f);
    try {
      show("in process", Task.load(task, "STATS").run(values));
      try (TaskPool pool = TaskPool.start(task, "STATS", 1)) {
        show("in a pool", pool.run(values));
      }
    } catch (TaskLoadException e) {
      System.out.println("cannot load: " + e.getMessage());
      System.exit(3);
    }
  }

  private static void show(String how, Result result) {
    System.out.println(how + ": " + result.statusName() + " MEAN=" + result.values().get("MEAN")
        + " NGOOD=" + result.values().get("NGOOD"));
  }
}
