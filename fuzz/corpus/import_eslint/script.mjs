import a, { b as c } from 'pkg';
export default [a];
