import java.nio.file.Paths;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;

/**
 * What a caller reads of a run whose task ended the process with STOP:
 * {@link Result#status()} is STATUS_BRIDGE_ERROR, as its Javadoc says, and
 * the other views of the end agree.
 *
 * <p>Usage: {@code StoppedStatus STOPS.so}, with the native libraries'
 * system properties set; prints what the result says.
 */
public final class StoppedStatus {
  private StoppedStatus() {}

  /** Runs STOPS once and prints the result's views of its end. */
  public static void main(String[] args) throws TaskLoadException {
    Result result = Task.load(Paths.get(args[0]), "STOPS").run();
    System.out.println("status() = " + result.status() + " (" + Result.statusName(result.status())
        + ")");
    System.out.println("statusName() = " + result.statusName());
    System.out.println("stopped() = " + result.stopped() + ", ok() = " + result.ok()
        + ", stopCode() = " + result.stopCode());
  }
}
