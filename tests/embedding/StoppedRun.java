import java.nio.file.Paths;
import java.util.List;
import java.util.Map;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;

/**
 * A task that ends the process with STOP 3, and one that calls C's exit,
 * run through the embedding API: each result tells it, with how it
 * stopped and what the task did until then, and the process goes on to
 * run another task.
 *
 * <p>Usage: {@code StoppedRun STOPS.so AREA.so PROCESS_ENDS.so}, with the
 * native libraries' system properties set.
 */
public final class StoppedRun {
  private StoppedRun() {}

  /** Prints what it saw; exits with 1 unless it is what a caller must see. */
  public static void main(String[] args) throws TaskLoadException {
    Result stopped = Task.load(Paths.get(args[0]), "STOPS").run();
    Result exited = Task.load(Paths.get(args[2]), "CEXIT").run();
    Result after = Task.load(Paths.get(args[1]), "AREA").run(Map.of("WIDTH", 2f));
    System.out.println(stopped + " by " + stopped.stoppedBy() + " " + stopped.messages() + " "
        + stopped.values() + "; " + exited + " by " + exited.stoppedBy() + " " + exited.values()
        + "; then " + after);
    boolean right = stopped.stopped() && stopped.stopCode() == 3 && !stopped.ok()
        && "STOP".equals(stopped.stoppedBy()) && stopped.failure() == null
        && exited.stopped() && exited.stopCode() == 0 && "exit".equals(exited.stoppedBy())
        && exited.failure() == null && Integer.valueOf(1).equals(exited.value("X"))
        && after.stoppedBy() == null
        && stopped.statusName().equals("STOPPED") && stopped.messages().equals(List.of("stopping"))
        && Integer.valueOf(1).equals(stopped.value("DONE")) && after.ok()
        && Float.valueOf(2f).equals(after.value("AREA"));
    System.exit(right ? 0 : 1);
  }
}
