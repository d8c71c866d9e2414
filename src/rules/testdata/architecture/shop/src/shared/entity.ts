export function Entity(table: string) {
  return (target: unknown) => target;
}
