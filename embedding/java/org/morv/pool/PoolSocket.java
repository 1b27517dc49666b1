package org.morv.pool;

import java.io.BufferedInputStream;
import java.io.DataInputStream;
import java.io.IOException;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.ClosedChannelException;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.UserPrincipal;
import java.util.function.BiConsumer;
import jdk.net.ExtendedSocketOptions;

/**
 * The socket a pool's workers connect to, in a private folder of its own:
 * each connection is read up to its worker's hello, on a thread of its
 * own, and handed to the pool with it. Its lock guards the listening
 * channel and whether the socket is closed, and is held alone.
 *
 * <p>Beside the folder's mode, each end checks who is at the other (the
 * peer's credentials, SO_PEERCRED) before a word crosses: a connection of
 * another user is closed before its hello is read, so that it never stands
 * for a worker of the pool's.
 */
final class PoolSocket {
  /** A worker's connection: the channel, and its input already read up to the hello. */
  record Connection(SocketChannel channel, DataInputStream in) {}

  private final Path folder;
  private final Path path;
  // The pool's user, the owner of the folder it made.
  private final UserPrincipal user;
  private final BiConsumer<PoolLink.Hello, Connection> greeted;
  private ServerSocketChannel server;
  private boolean closed;

  // A path too long for a socket address falls back to /tmp: the JDK takes
  // 106 bytes at most, "/s" included.
  PoolSocket(BiConsumer<PoolLink.Hello, Connection> greeted) throws IOException {
    this.folder = TemporaryFolders.makePrivate("morv-pool-", 104);
    this.path = folder.resolve("s");
    this.user = Files.getOwner(folder, LinkOption.NOFOLLOW_LINKS);
    this.greeted = greeted;
  }

  /** Where the workers connect. */
  Path path() {
    return path;
  }

  /** Makes the socket and takes connections, unless it was closed first. */
  void listen() throws IOException {
    ServerSocketChannel channel = ServerSocketChannel.open(StandardProtocolFamily.UNIX);
    try {
      channel.bind(UnixDomainSocketAddress.of(path));
    } catch (IOException e) {
      channel.close();
      throw e;
    }
    synchronized (this) {
      if (closed) {
        channel.close();
        return;
      }
      server = channel;
    }
    Thread acceptor = new Thread(() -> accept(channel), "morv-pool-accept");
    acceptor.setDaemon(true);
    acceptor.start();
  }

  private void accept(ServerSocketChannel channel) {
    while (true) {
      SocketChannel connection;
      try {
        connection = channel.accept();
      } catch (ClosedChannelException e) {
        return;
      } catch (IOException e) {
        synchronized (this) {
          if (closed) return;
        }
        continue;
      }
      Thread greeter = new Thread(() -> greet(connection), "morv-pool-greet");
      greeter.setDaemon(true);
      greeter.start();
    }
  }

  private void greet(SocketChannel connection) {
    try {
      // Another user's connection: closed unread.
      if (PEER_CREDENTIALS && !user.equals(peer(connection))) {
        throw new IOException("another user's connection");
      }
      DataInputStream in =
          new DataInputStream(new BufferedInputStream(PoolLink.input(connection), 1 << 16));
      greeted.accept(PoolLink.readHello(in), new Connection(connection, in));
    } catch (IOException e) {
      try {
        connection.close();
      } catch (IOException ignored) {
        // Gone already.
      }
    }
  }

  /** No more connections; the socket and its folder are removed. */
  void close() {
    ServerSocketChannel listening;
    synchronized (this) {
      closed = true;
      listening = server;
    }
    try {
      if (listening != null) listening.close();
    } catch (IOException e) {
      // Closing anyway.
    }
    try {
      Files.deleteIfExists(path);
      TemporaryFolders.removeOwner(folder);
      Files.deleteIfExists(folder);
    } catch (IOException e) {
      // Left for the next run's tidying (TemporaryFolders).
    }
  }

  /**
   * Whether this process can read a peer's credentials: jdk.net is among
   * the modules of every program run from a class path (a worker always
   * is), but a host run as a named module has it only when one of its
   * modules requires it (or --add-modules adds it). Without it the pool
   * goes by its folder's mode and its workers' tokens alone.
   */
  static final boolean PEER_CREDENTIALS = ModuleLayer.boot().findModule("jdk.net").isPresent();

  /**
   * The user at the other end of a connection, from its credentials as it
   * connected (a worker) or listened (a pool).
   *
   * @param channel a connection of a Unix domain socket
   * @return the peer's user, or null when it cannot be told
   */
  static UserPrincipal peer(SocketChannel channel) {
    try {
      return channel.getOption(ExtendedSocketOptions.SO_PEERCRED).user();
    } catch (IOException | RuntimeException | LinkageError e) {
      return null;
    }
  }
}
