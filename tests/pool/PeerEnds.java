import java.io.IOException;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.SelectionKey;
import java.nio.channels.Selector;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.file.Path;

/**
 * The other end of a pool's socket, for a script to run as one user or
 * another.
 *
 * <p>{@code client SOCKET SECONDS}: connects, sends nothing, and says
 * "closed" when the other end closes within SECONDS, "open" when it has
 * not, or "refused" with the reason.
 *
 * <p>{@code server SOCKET SECONDS}: listens, says "listening", takes one
 * connection and says "got N bytes": what came before its end, or before
 * SECONDS went by.
 */
public final class PeerEnds {
  public static void main(String[] args) throws Exception {
    Path socket = Path.of(args[1]);
    long millis = Long.parseLong(args[2]) * 1000;
    if (args[0].equals("client")) {
      SocketChannel channel = SocketChannel.open(StandardProtocolFamily.UNIX);
      try {
        channel.connect(UnixDomainSocketAddress.of(socket));
      } catch (IOException e) {
        System.out.println("refused: " + e.getMessage());
        return;
      }
      long read = readFor(channel, millis);
      System.out.println(read < 0 ? "closed" : "open");
    } else {
      ServerSocketChannel server = ServerSocketChannel.open(StandardProtocolFamily.UNIX);
      server.bind(UnixDomainSocketAddress.of(socket));
      System.out.println("listening");
      System.out.flush();
      SocketChannel channel = server.accept();
      long read = readFor(channel, millis);
      System.out.println("got " + Math.abs(read + (read < 0 ? 1 : 0)) + " bytes");
    }
    System.out.flush();
    System.exit(0);
  }

  // Reads until the end or the time is up: the bytes read, or -1 - bytes
  // when the end came.
  private static long readFor(SocketChannel channel, long millis) throws IOException {
    channel.configureBlocking(false);
    Selector selector = Selector.open();
    channel.register(selector, SelectionKey.OP_READ);
    long deadline = System.currentTimeMillis() + millis;
    long total = 0;
    ByteBuffer buffer = ByteBuffer.allocate(1 << 16);
    while (true) {
      long left = deadline - System.currentTimeMillis();
      if (left <= 0) return total;
      selector.select(left);
      selector.selectedKeys().clear();
      buffer.clear();
      int n = channel.read(buffer);
      if (n < 0) return -1 - total;
      total += n;
    }
  }
}
