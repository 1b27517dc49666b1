/** A program that embeds a task as a named module: the API is all it requires. */
module org.example.stats {
  requires org.morv.embedding;
}
