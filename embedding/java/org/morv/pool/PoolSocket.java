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
import java.nio.file.Path;
import java.util.function.BiConsumer;

/**
 * The socket a pool's workers connect to, in a private folder of its own:
 * each connection is read up to its worker's hello, on a thread of its
 * own, and handed to the pool with it. Its lock guards the listening
 * channel and whether the socket is closed, and is held alone.
 */
final class PoolSocket {
  /** A worker's connection: the channel, and its input already read up to the hello. */
  record Connection(SocketChannel channel, DataInputStream in) {}

  private final Path folder;
  private final Path path;
  private final BiConsumer<PoolLink.Hello, Connection> greeted;
  private ServerSocketChannel server;
  private boolean closed;

  // A path too long for a socket address (107 bytes, with "/s") falls back to /tmp.
  PoolSocket(BiConsumer<PoolLink.Hello, Connection> greeted) throws IOException {
    this.folder = TemporaryFolders.makePrivate("morv-pool-", 105);
    this.path = folder.resolve("s");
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
}
